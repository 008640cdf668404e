// The feeds' common part (a batch written into the market in packet order)
// and the capture feed.
#include "serve/serve_feed.h"

#include <fmt/core.h>

#include <filesystem>

#include "messages.h"
#include "scan.h"

namespace tool::serve {

// Assumes the batch lists messages grouped by packet, in packet order, and each record array in
// message order. The cursor's five indexes move independently, each only past what its own kind
// used. Returns false without writing once the packet index has reached packet_count.
bool writeNextPacket(const tkd_batch& b, BatchCursor& at, Market::Writer& market) {
    if (at.packet >= b.packet_count) return false;
    const tkd_packet& packet = b.packets[at.packet++];
    market.packet(packet);
    // Each message's records follow it, of the kind its code says.
    for (; at.message < b.message_count && b.messages[at.message].packet == packet.number;
         ++at.message) {
        const tkd_message& m = b.messages[at.message];
        for (uint32_t r = 0; r < m.records; ++r) {
            // The message's tr_code picks the array: 7208 takes from mbp, 7202 from ticker, and
            // any other code from spot, one entry for each record the message counts.
            switch (m.tr_code) {
                case 7208: market.mbp(b.mbp[at.mbp++]); break;
                case 7202: market.ticker(b.ticker[at.ticker++]); break;
                default: market.spot(b.spot[at.spot++]); break;
            }
        }
    }
    return true;
}

namespace {

// Plays an opened capture into the market; the capture is closed with tkd_capture_close when the
// feed is destroyed.
class CaptureFeed final : public Feed {
public:
    CaptureFeed(const CaptureFeedOptions& o, tkd_capture* capture)
        : o_(o), capture_(capture, tkd_capture_close) {}

    std::string source() const override {
        return o_.path == "-" ? "standard input"
                              : std::filesystem::path(o_.path).filename().string();
    }
    bool live() const override { return false; }

    bool run(Market& market, Stop& stop, std::string& error) override {
        using Clock = std::chrono::steady_clock;
        tkd_capture_status status{};
        tkd_capture_get_status(capture_.get(), &status);
        // The layout is written before any packet, from the status read right after opening.
        Market::Writer(market).layout(status.layout, status.auto_picked != 0);
        // One set of arrays is reused for every batch the capture yields.
        auto arrays = std::make_unique<BatchArrays>();
        // The first packet is played at once, each later one when its
        // distance from the first, divided by the speed, has passed.
        bool first = true;
        int64_t firstTime = 0;
        Clock::time_point start;
        int32_t got = 0;
        while ((got = tkd_capture_next(capture_.get(), &arrays->batch)) > 0) {
            BatchCursor at;
            while (at.packet < arrays->batch.packet_count) {
                const int64_t time = arrays->batch.packets[at.packet].time_us;
                if (first) {
                    first = false;
                    firstTime = time;
                    start = Clock::now();
                } else if (o_.speed > 0 && time > firstTime) {
                    // For example, at speed 10 a packet stamped 2 s after the first is due 200 ms
                    // after start. With speed 0, or a stamp not later than the first, the packet
                    // is written without waiting.
                    const auto due =
                        start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double, std::micro>(
                                        static_cast<double>(time - firstTime) / o_.speed));
                    // A stop during the wait ends the run as a success, not as a failure.
                    if (!stop.waitUntil(due)) return true;
                }
                if (stop.stopped()) return true;
                Market::Writer w(market);
                writeNextPacket(arrays->batch, at, w);
            }
        }
        // A negative result is the decoder's code and goes into the message; returning false makes
        // the whole command end with that error.
        if (got < 0) {
            error = fmt::format("{}: a packet the decoder cannot take ({})", o_.path, got);
            return false;
        }
        // Read again for the totals and cut_short, which are settled only now that reading has
        // ended.
        tkd_capture_get_status(capture_.get(), &status);
        Market::Writer(market).ended();
        const Totals t = market.totals();
        say(
            "tickora serve: {} played to its end ({} {}, {} {}); the page shows its final "
            "state until Ctrl-C\n",
            o_.path, t.packets, t.packets == 1 ? "packet" : "packets", t.records(),
            t.records() == 1 ? "record" : "records");
        if (status.cut_short)
            say(
                "tickora serve: {}: the capture could not be read to its end; "
                "everything before that was played\n",
                o_.path);
        sayText(inputSummary("tickora serve: ", status));
        return true;
    }

private:
    CaptureFeedOptions o_;
    std::unique_ptr<tkd_capture, void (*)(tkd_capture*)> capture_;
};

}  // namespace

// tkd_capture_open fills `message` when it fails; when it succeeds, the feed takes over the
// capture handle.
std::unique_ptr<Feed> openCaptureFeed(const CaptureFeedOptions& o, std::string& error) {
    tkd_capture_options options{};
    options.layout = o.layout;
    char message[1024] = {};
    tkd_capture* capture = tkd_capture_open(o.path.c_str(), &options, message, sizeof message);
    if (!capture) {
        error = message;
        return nullptr;
    }
    return std::make_unique<CaptureFeed>(o, capture);
}

}  // namespace tool::serve
