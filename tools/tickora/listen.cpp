// tickora listen: receives the broadcast live through the library's own
// receive path, decodes every packet and shows a table of instruments (last
// traded price, best buy and sell) that updates in place on a terminal; when
// standard output is no terminal it prints the instruments that changed as
// plain lines instead. The datagrams the kernel dropped on the receive
// socket (its receive buffer full) are read from the socket's own counter
// and shown with the packets per second. Ends after --count packets,
// --seconds, or an interrupt, with a summary.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "decode/decode.h"
#include "net/receivers.h"
#include "options.h"
#include "capture/reception.h"
#include "scan.h"
#include "tickora/tickora.h"

namespace tkc {
namespace {

using Clock = std::chrono::steady_clock;
namespace dec = tk::decode;

constexpr const char* kCommand = "tickora listen";

// A write to `out` (standard output's copy) that failed ends the run.
void written(std::FILE* out) {
    if (std::fflush(out) != 0 || std::ferror(out)) outputFailed(kCommand, errno);
}

struct Options {
    std::string group;
    uint16_t port = 0;
    uint64_t count = 0;
    double seconds = 0;
    int32_t layout = TKD_LAYOUT_AUTO;
    bool libraryConsole = false;
    uint64_t rcvbuf = 0;  // 0: the library's socket as it makes it
};

// One instrument as its latest market-by-price record left it.
struct Instrument {
    int32_t lastTradedPrice = 0;
    dec::Depth bestBuy{}, bestSell{};
    uint64_t updates = 0;
    bool changed = false;
};

struct Counts {
    uint64_t packets = 0, bytes = 0, messages = 0, mbp = 0, ticker = 0, spot = 0;
    uint64_t faultyPackets = 0, receiveErrors = 0;
    uint64_t records() const { return mbp + ticker + spot; }
};

// The receive socket is the library's: made by the first receive, found
// then among the process's descriptors by its port, given the receive
// buffer asked for, and asked for its drop counter, which counts from the
// socket's making, that is from the start.
class LibrarySocket {
public:
    explicit LibrarySocket(const Options& o) : port_(o.port), rcvbuf_(o.rcvbuf) {}
    // Finds the socket (once) and reads its drop counter again; false while
    // the counter cannot be read.
    bool update() {
        if (fd_ < 0) {
            fd_ = boundUdpSocket(port_);
            if (fd_ >= 0 && rcvbuf_ > 0) {
                const uint64_t got = setReceiveBuffer(fd_, rcvbuf_);
                if (got < rcvbuf_)
                    fmt::print(stderr, "tickora listen: {}\n", receiveBufferCapped(got, rcvbuf_));
            }
        }
        known_ = fd_ >= 0 && kernelDrops(fd_, drops_);
        return known_;
    }
    std::string dropsText() const { return known_ ? std::to_string(drops_) : "unknown"; }
    uint64_t drops() const { return drops_; }

private:
    uint16_t port_;
    uint64_t rcvbuf_;
    int fd_ = -1;
    uint64_t drops_ = 0;
    bool known_ = false;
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

class Book : public dec::Sink {
public:
    explicit Book(Counts& counts) : counts_(counts) {}
    void message(const dec::MessageInfo&) override { ++counts_.messages; }
    void mbp(const dec::MessageInfo&, const dec::MbpRecord& r) override {
        ++counts_.mbp;
        Instrument& i = instruments_[r.token];
        i.lastTradedPrice = r.lastTradedPrice;
        i.bestBuy = r.bestBuy();
        i.bestSell = r.bestSell();
        ++i.updates;
        i.changed = true;
        changed_ = true;
    }
    void ticker(const dec::MessageInfo&, const dec::TickerRecord&) override { ++counts_.ticker; }
    void spot(const dec::MessageInfo&, const dec::SpotRecord&) override { ++counts_.spot; }

    std::map<int32_t, Instrument>& instruments() { return instruments_; }
    bool changed() const { return changed_; }
    void seen() { changed_ = false; }

private:
    Counts& counts_;
    std::map<int32_t, Instrument> instruments_;
    bool changed_ = false;
};

std::string row(int32_t token, const Instrument& i) {
    return fmt::format("{:>10} {:>11} {:>9} @ {:<11} {:>9} @ {:<11} {:>8}", token,
                       i.lastTradedPrice, i.bestBuy.quantity, i.bestBuy.price, i.bestSell.quantity,
                       i.bestSell.price, i.updates);
}

// The table on a terminal, drawn over its previous drawing.
class TerminalTable {
public:
    explicit TerminalTable(std::FILE* out) : out_(out) { fmt::print(out_, "\x1b[?25l"); }
    ~TerminalTable() { fmt::print(out_, "\x1b[?25h"); }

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
            if (shown < room) line(row(token, i));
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
    int lines_ = 0;
};

// Plain lines: the instruments changed since the last call.
void printChanged(std::FILE* out, std::map<int32_t, Instrument>& instruments) {
    for (auto& [token, i] : instruments) {
        if (!i.changed) continue;
        i.changed = false;
        fmt::print(out, "instrument {} last {} buy {} @ {} sell {} @ {} updates {}\n", token,
                   i.lastTradedPrice, i.bestBuy.quantity, i.bestBuy.price, i.bestSell.quantity,
                   i.bestSell.price, i.updates);
    }
    written(out);
}

// What the packets are decoded in: the layout given, or one picked as
// tkd_capture_open picks it (TKD_LAYOUT_AUTO, tickora_decode.h) from the
// first TKD_AUTO_PACKETS packets, or from those of the first second when
// they come slower. Packets wait here, counted as received, until it is
// picked.
class LayoutPick {
public:
    explicit LayoutPick(int32_t given)
        : layout_(given == TKD_LAYOUT_CM ? dec::Layout::CM : dec::Layout::FO),
          picked_(given != TKD_LAYOUT_AUTO) {}

    dec::Layout layout() const { return layout_; }
    const char* name() const {
        return !picked_ ? "auto" : layout_ == dec::Layout::CM ? "CM" : "F&O";
    }

    // Keeps the packet while no layout is picked; false once one is.
    bool hold(const uint8_t* packet, size_t size, dec::Scratch& scratch, Clock::time_point now) {
        if (picked_) return false;
        if (held_.empty()) first_ = now;
        held_.emplace_back(packet, packet + size);
        shortAsFo_ += packetFaults(packet, size, dec::Layout::FO, scratch).recordsMissing;
        shortAsCm_ += packetFaults(packet, size, dec::Layout::CM, scratch).recordsMissing;
        return true;
    }

    // Picks the layout once it is due (at the end of the run at the
    // latest) and hands the packets held over to `decode`.
    template <typename Decode>
    void pickWhenDue(Clock::time_point now, bool end, Decode&& decode) {
        if (picked_ || held_.empty()) return;
        if (!end && held_.size() < TKD_AUTO_PACKETS && now - first_ < std::chrono::seconds(1))
            return;
        // The rule of TKD_LAYOUT_AUTO: F&O unless it leaves messages short of
        // their records and CM leaves none, or fewer.
        const bool cm = shortAsFo_ > 0 && (shortAsCm_ == 0 || shortAsCm_ < shortAsFo_);
        layout_ = cm ? dec::Layout::CM : dec::Layout::FO;
        picked_ = true;
        for (const std::vector<uint8_t>& p : held_) decode(p.data(), p.size());
        held_ = {};
    }

private:
    dec::Layout layout_;
    bool picked_;
    std::vector<std::vector<uint8_t>> held_;
    uint64_t shortAsFo_ = 0, shortAsCm_ = 0;
    Clock::time_point first_;
};

// The receive blocks until a datagram arrives. A timer interrupts it ten
// times a second (the receive returns failed, nothing is lost), so the
// table is redrawn and --seconds honoured while the feed is quiet; an
// interrupt from the keyboard ends the run the same way.
volatile std::sig_atomic_t gTick = 0, gStop = 0;
void onTick(int) { gTick = 1; }
void onStop(int) { gStop = 1; }

void startTimer() {
    struct sigaction action {};  // no SA_RESTART: the receive returns
    action.sa_handler = onTick;
    sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = onStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    itimerval every{{0, 100000}, {0, 100000}};
    setitimer(ITIMER_REAL, &every, nullptr);
}

void stopTimer() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    signal(SIGALRM, SIG_IGN);
}

// The receive path prints its console lines on standard output (some
// always, one per packet): they go to /dev/null, or with --library-console
// to standard error, and listen writes to a copy of the original output.
std::FILE* takeStandardOutput(bool toStandardError) {
    std::fflush(stdout);
    const int copy = dup(STDOUT_FILENO);
    const int sink = toStandardError ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
    std::FILE* out = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (!out || sink < 0 || dup2(sink, STDOUT_FILENO) < 0)
        fail(kCommand, "cannot set standard output aside");
    close(sink);
    return out;
}

void run(const Options& o) {
    std::FILE* out = takeStandardOutput(o.libraryConsole);
    const bool terminal = isatty(fileno(out));
    setPrintDebug(0);

    Counts counts;
    Book book(counts);
    auto scratch = std::make_unique<dec::Scratch>();
    std::vector<char> packet(TICKORA_PACKET_CAPACITY);
    std::unique_ptr<TerminalTable> table;
    if (terminal) table = std::make_unique<TerminalTable>(out);
    const std::string where = fmt::format("{}:{}", o.group, o.port);
    LibrarySocket librarySocket(o);
    Rate rate;
    LayoutPick layouts(o.layout);
    uint64_t extraBytes = 0, recordsMissing = 0;  // summed over the packets, for a layout given
    auto decode = [&](const uint8_t* bytes, size_t size) {
        // A datagram too short for a block count is a fault of its own.
        if (size < 4) {
            ++counts.faultyPackets;
            return;
        }
        const dec::Faults f = dec::decodePacket(bytes, size, layouts.layout(), book, *scratch);
        if (f.any()) ++counts.faultyPackets;
        extraBytes += static_cast<uint64_t>(f.extraBytes);
        recordsMissing += static_cast<uint64_t>(f.recordsMissing);
    };
    auto show = [&] {
        if (table)
            table->draw(
                fmt::format("tickora listen {} ({})  packets {} ({:.0f}/s)  records {}  faults {}  "
                            "dropped {}",
                            where, layouts.name(), counts.packets,
                            rate.update(Clock::now(), counts.packets), counts.records(),
                            counts.faultyPackets, librarySocket.dropsText()),
                book.instruments());
        else
            printChanged(out, book.instruments());
        book.seen();
    };
    if (table) show();

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(o.seconds));
    auto lastShown = start, lastCounted = start;
    uint64_t dropsTold = 0;
    startTimer();
    while (!gStop && (o.count == 0 || counts.packets < o.count)) {
        if (o.seconds > 0 && Clock::now() >= deadline) break;
        int32_t received = -1;
        gTick = 0;
        tk::receivePacket(o.port, o.group.c_str(), packet.data(), 0, received);
        if (counts.packets == 0) librarySocket.update();  // the socket is there from now on
        if (received >= 0) {
            ++counts.packets;
            counts.bytes += static_cast<uint64_t>(received);
            const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data());
            const size_t size = static_cast<size_t>(received);
            if (!layouts.hold(bytes, size, *scratch, Clock::now())) decode(bytes, size);
        } else if (!gTick && !gStop && counts.receiveErrors++ == 0) {
            fmt::print(stderr, "{}: a receive failed\n", kCommand);
        }
        const auto now = Clock::now();
        layouts.pickWhenDue(now, false, decode);
        if (now - lastCounted >= std::chrono::milliseconds(100)) {
            lastCounted = now;
            // The table shows the count; plain lines get a line on
            // standard error whenever it grows.
            if (librarySocket.update() && !table && librarySocket.drops() > dropsTold) {
                dropsTold = librarySocket.drops();
                fmt::print(stderr, "tickora listen: the kernel dropped {} datagrams so far\n",
                           dropsTold);
            }
        }
        if ((book.changed() || table) && now - lastShown >= std::chrono::milliseconds(100)) {
            show();
            lastShown = now;
        }
    }
    stopTimer();
    layouts.pickWhenDue(Clock::now(), true, decode);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    librarySocket.update();
    show();
    table.reset();
    fmt::print(out,
               "listen: received {} packets, {} bytes; decoded {} records ({} market-by-price, {} "
               "ticker, {} spot price) in {} messages; {} faults; {} dropped by the kernel; "
               "{:.3f} s ({:.1f} packets/s)\n",
               counts.packets, counts.bytes, counts.records(), counts.mbp, counts.ticker,
               counts.spot, counts.messages, counts.faultyPackets, librarySocket.dropsText(),
               seconds, seconds > 0 ? static_cast<double>(counts.packets) / seconds : 0.0);
    written(out);
    if (std::fclose(out) != 0) outputFailed(kCommand, errno);
    if (counts.receiveErrors > 0)
        fmt::print(stderr, "tickora listen: {} receives failed\n", counts.receiveErrors);
    writeLayoutMisfit(kCommand, o.layout, extraBytes, recordsMissing);
}

}  // namespace

void addListen(CLI::App& app) {
    auto o = std::make_shared<Options>();
    CLI::App* sub = app.add_subcommand(
        "listen",
        "Receive the broadcast live through the library's receive path and show a table of "
        "instruments (plain lines when standard output is no terminal)");
    sub->add_option("--group", o->group, "Multicast group to join")
        ->required()
        ->check(addressCheck(true));
    sub->add_option("--port", o->port, "UDP port")->required()->check(CLI::Range(1, 65535));
    sub->add_option("--count", o->count, "Stop after this many packets");
    sub->add_option("--seconds", o->seconds, "Stop after this many seconds")
        ->check(CLI::NonNegativeNumber);
    addCaptureLayoutOption(sub, o->layout);
    sub->add_option("--rcvbuf", o->rcvbuf,
                    "Receive buffer to give the library's socket, in bytes (default: as the "
                    "library makes it, the kernel's default)")
        ->check(CLI::Range(uint64_t{4096}, uint64_t{INT32_MAX / 2}));
    sub->add_flag("--library-console", o->libraryConsole,
                  "Show the receive path's own console lines on standard error");
    sub->callback([o] { run(*o); });
}

}  // namespace tkc
