// tickora listen: receives the broadcast live through the decoding
// library's live reader (a socket joined to the group, datagrams taken in
// batches, the kernel's drop count), as every live reader does, and shows a
// table of instruments (last traded price, best buy and sell) that updates
// in place on a terminal; when standard output is no terminal it prints the
// instruments that changed as plain lines instead. The datagrams the kernel
// dropped on the receive socket (its receive buffer full) are shown with
// the packets per second. Ends after --count packets, --seconds, or an
// interrupt, with a summary.
#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "commands.h"
#include "wire/digits.h"
#include "options.h"
#include "rows.h"
#include "scan.h"
#include "tickora/tickora_decode.h"

namespace tool {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCommand = "tickora listen";

// A write to standard output that failed ends the run.
void written(std::FILE* out) {
    if (std::fflush(out) != 0 || std::ferror(out)) outputFailed(kCommand, errno);
}

struct Options {
    std::string group, interfaceAddress;
    uint16_t port = 0;
    uint64_t count = 0;
    double seconds = 0;
    int32_t layout = TKD_LAYOUT_AUTO;
    uint64_t rcvbuf = 0;  // 0: the live reader's default
    PriceOptions prices;
};

// A price as decode writes it: as sent, or in currency units.
class Prices {
public:
    explicit Prices(uint32_t divisor) : text_(divisor) {}
    std::string operator()(int32_t price) const {
        char out[32 + tk::digits::kRoom];
        return std::string(out, text_.at(out, price));
    }

private:
    PriceText text_;
};

// One instrument as its latest market-by-price record left it.
struct Instrument {
    int32_t lastTradedPrice = 0;
    tkd_depth bestBuy{}, bestSell{};
    uint64_t updates = 0;
    bool changed = false;
};

struct Counts {
    uint64_t packets = 0, bytes = 0, messages = 0, mbp = 0, ticker = 0, spot = 0;
    uint64_t malformed = 0, extraBytes = 0, recordsMissing = 0;
    uint64_t records() const { return mbp + ticker + spot; }
};

// Packets per second over the last second or so.
class Rate {
public:
    double update(Clock::time_point now, uint64_t packets) {
        const double seconds = std::chrono::duration<double>(now - since_).count();
        if (seconds >= 1) {
            rate_ = static_cast<double>(packets - at_) / seconds;
            since_ = now;
            at_ = packets;
        }
        return rate_;
    }

private:
    Clock::time_point since_ = Clock::now();
    uint64_t at_ = 0;
    double rate_ = 0;
};

// The instruments, from the market-by-price records of each batch.
class Book {
public:
    void mbp(const tkd_mbp& r) {
        Instrument& i = instruments_[r.token];
        i.lastTradedPrice = r.ltp;
        i.bestBuy = r.depth[0];
        i.bestSell = r.depth[5];
        ++i.updates;
        i.changed = true;
        changed_ = true;
    }
    std::map<int32_t, Instrument>& instruments() { return instruments_; }
    bool changed() const { return changed_; }
    void seen() { changed_ = false; }

private:
    std::map<int32_t, Instrument> instruments_;
    bool changed_ = false;
};

std::string row(int32_t token, const Instrument& i, const Prices& price) {
    return fmt::format("{:>10} {:>11} {:>9} @ {:<11} {:>9} @ {:<11} {:>8}", token,
                       price(i.lastTradedPrice), i.bestBuy.quantity, price(i.bestBuy.price),
                       i.bestSell.quantity, price(i.bestSell.price), i.updates);
}

// The table on a terminal, drawn over its previous drawing.
class TerminalTable {
public:
    TerminalTable(std::FILE* out, const Prices& price) : out_(out), price_(price) {
        std::fputs("\x1b[?25l", out_);
    }
    ~TerminalTable() { std::fputs("\x1b[?25h", out_); }  // a destructor must not throw

    void draw(const std::string& title, std::map<int32_t, Instrument>& instruments) {
        winsize size{};
        const int height =
            ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_row > 4 ? size.ws_row : 24;
        const size_t room = static_cast<size_t>(height - 4);
        std::string frame;
        if (lines_ > 0) frame += fmt::format("\x1b[{}F", lines_);  // back to the first line
        int lines = 0;
        auto line = [&](const std::string& text) {
            frame += "\x1b[2K" + text + "\n";
            ++lines;
        };
        line(title);
        line(fmt::format("{:>10} {:>11} {:>23} {:>23} {:>8}", "token", "last",
                         "best buy (qty @ price)", "best sell (qty @ price)", "updates"));
        size_t shown = 0;
        for (auto& [token, i] : instruments) {
            i.changed = false;
            if (shown < room) line(row(token, i, price_));
            ++shown;
        }
        if (shown > room) line(fmt::format("... and {} more instruments", shown - room));
        frame += "\x1b[J";  // clears what an earlier, longer drawing left below
        lines_ = lines;
        std::fputs(frame.c_str(), out_);
        written(out_);
    }

private:
    std::FILE* out_;
    const Prices& price_;
    int lines_ = 0;
};

// Plain lines: the instruments changed since the last call.
void printChanged(std::FILE* out, std::map<int32_t, Instrument>& instruments,
                  const Prices& price) {
    for (auto& [token, i] : instruments) {
        if (!i.changed) continue;
        i.changed = false;
        fmt::print(out, "instrument {} last {} buy {} @ {} sell {} @ {} updates {}\n", token,
                   price(i.lastTradedPrice), i.bestBuy.quantity, price(i.bestBuy.price),
                   i.bestSell.quantity, price(i.bestSell.price), i.updates);
    }
    written(out);
}

// An interrupt ends the wait for datagrams early (no SA_RESTART) and the
// run after the batch at hand.
volatile std::sig_atomic_t gStop = 0;
void onStop(int) { gStop = 1; }

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const char* layoutName(const tkd_live_status& s) {
    if (!s.auto_picked) return "auto";
    return s.layout == TKD_LAYOUT_CM ? "CM" : "F&O";
}

// Counts the batch's packets and hands their records to the book.
void take(const tkd_batch& b, Counts& counts, Book& book) {
    for (uint32_t i = 0; i < b.packet_count; ++i) {
        const tkd_packet& p = b.packets[i];
        ++counts.packets;
        counts.bytes += p.size;
        counts.malformed += p.malformed;
        counts.extraBytes += p.faults.extra_bytes;
        counts.recordsMissing += p.faults.records_missing;
    }
    counts.messages += b.message_count;
    counts.mbp += b.mbp_count;
    counts.ticker += b.ticker_count;
    counts.spot += b.spot_count;
    for (uint32_t i = 0; i < b.mbp_count; ++i) book.mbp(b.mbp[i]);
}

void run(const Options& o) {
    std::string error;
    const LiveReader live =
        openLive({o.group, o.port, o.interfaceAddress, o.layout, o.rcvbuf}, kCommand, error);
    if (!live) fail(kCommand, error);
    std::FILE* out = stdout;
    const bool terminal = isatty(fileno(out));

    Counts counts;
    Book book;
    auto arrays = std::make_unique<BatchArrays>();
    tkd_live_status status{};
    const Prices price(o.prices.divisor());
    std::unique_ptr<TerminalTable> table;
    if (terminal) table = std::make_unique<TerminalTable>(out, price);
    const std::string where = fmt::format("{}:{}", o.group, o.port);
    Rate rate;
    auto show = [&] {
        if (table)
            table->draw(
                fmt::format("tickora listen {} ({})  packets {} ({:.0f}/s)  records {}  faults {}  "
                            "dropped {}",
                            where, layoutName(status), counts.packets,
                            rate.update(Clock::now(), counts.packets), counts.records(),
                            counts.malformed, status.dropped),
                book.instruments());
        else
            printChanged(out, book.instruments(), price);
        book.seen();
    };
    if (table) show();

    catchInterrupts();
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(o.seconds));
    auto lastShown = start;
    // The table shows the drops; plain lines get a line on standard error
    // whenever they grow, the last time before the summary.
    uint64_t dropsTold = 0;
    auto tellDrops = [&] {
        if (table || status.dropped <= dropsTold) return;
        dropsTold = status.dropped;
        say("{}: the kernel dropped {} datagrams so far\n", kCommand, dropsTold);
    };
    while (!gStop && (o.count == 0 || counts.packets < o.count)) {
        auto now = Clock::now();
        if (o.seconds > 0 && now >= deadline) break;
        // At most 100 ms between looks at the time, the table and the drops.
        int32_t wait = 100;
        if (o.seconds > 0)
            wait = static_cast<int32_t>(std::min<int64_t>(
                wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                              .count() + 1));
        // No more packets in a batch than --count leaves: the next one
        // stays with the reader.
        tkd_batch& batch = arrays->batch;
        if (o.count > 0)
            batch.packet_capacity = static_cast<uint32_t>(
                std::min<uint64_t>(arrays->packets.size(), o.count - counts.packets));
        if (tkd_live_next(live.get(), &batch, wait) < 0)
            fail(kCommand, fmt::format("{}: a packet the decoder cannot take", where));
        take(batch, counts, book);
        now = Clock::now();
        if (now - lastShown >= std::chrono::milliseconds(100)) {
            lastShown = now;
            tkd_live_get_status(live.get(), &status);
            tellDrops();
            if (book.changed() || table) show();
        }
    }
    // What the reader took from the socket but has not handed out yet is
    // decoded too (a stop by --count leaves none): received then means
    // shown, and received plus dropped is what reached the socket.
    tkd_live_get_status(live.get(), &status);
    while (status.pending > 0) {
        arrays->batch.packet_capacity = static_cast<uint32_t>(
            std::min<uint64_t>(arrays->packets.size(), status.pending));
        if (tkd_live_next(live.get(), &arrays->batch, 0) <= 0) break;
        take(arrays->batch, counts, book);
        tkd_live_get_status(live.get(), &status);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    tellDrops();
    show();
    table.reset();
    fmt::print(out,
               "listen: received {} packets, {} bytes; decoded {} records ({} market-by-price, {} "
               "ticker, {} spot price) in {} messages; {} faults; {} dropped by the kernel; "
               "{:.3f} s ({:.1f} packets/s)\n",
               counts.packets, counts.bytes, counts.records(), counts.mbp, counts.ticker,
               counts.spot, counts.messages, counts.malformed, status.dropped, seconds,
               seconds > 0 ? static_cast<double>(counts.packets) / seconds : 0.0);
    written(out);
    writeLayoutMisfit(kCommand, o.layout, counts.extraBytes, counts.recordsMissing);
}

}  // namespace

void addListen(CLI::App& app) {
    auto o = std::make_shared<Options>();
    CLI::App* sub = app.add_subcommand(
        "listen",
        "Receive the broadcast live, decode it and show a table of instruments (plain lines "
        "when standard output is no terminal)");
    sub->add_option("--group", o->group, "Multicast group to join")
        ->required()
        ->check(addressCheck(true));
    sub->add_option("--port", o->port, "UDP port")->required()->check(CLI::Range(1, 65535));
    sub->add_option("--interface", o->interfaceAddress,
                    "Address of the interface to receive on (default: the kernel's choice)")
        ->check(addressCheck(false));
    sub->add_option("--count", o->count, "Stop after this many packets")->check(countCheck());
    sub->add_option("--seconds", o->seconds, "Stop after this many seconds")
        ->check(CLI::NonNegativeNumber);
    addCaptureLayoutOption(sub, o->layout);
    sub->add_option("--rcvbuf", o->rcvbuf,
                    "Receive buffer to ask the kernel for, in bytes (default: 64 MiB)")
        ->check(CLI::Range(uint64_t{4096}, uint64_t{INT32_MAX / 2}));
    addPriceOptions(sub, o->prices);
    sub->callback([o] { run(*o); });
}

}  // namespace tool
