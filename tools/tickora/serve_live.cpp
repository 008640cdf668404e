// The live feed: the decoding library's live reception (one socket joined
// to the group, datagrams taken in batches, the kernel's drop count).
#include <fmt/core.h>

#include "capture/reception.h"
#include "serve_feed.h"

namespace tkc::serve {
namespace {

// How long a wait for datagrams lasts before the stop is looked at again.
constexpr int32_t kWaitMs = 100;

class LiveFeed final : public Feed {
public:
    LiveFeed(const LiveFeedOptions& o, tkd_live* live) : o_(o), live_(live, tkd_live_close) {}

    std::string source() const override { return fmt::format("{}:{}", o_.group, o_.port); }
    bool live() const override { return true; }

    bool run(Market& market, Stop& stop, std::string& error) override {
        auto arrays = std::make_unique<BatchArrays>();
        tkd_live_status status{};
        while (!stop.stopped()) {
            const int32_t got = tkd_live_next(live_.get(), &arrays->batch, kWaitMs);
            if (got < 0) {
                error = fmt::format("{}: a packet the decoder cannot take ({})", source(), got);
                return false;
            }
            // The kernel's drop count is read with each batch (and each
            // quiet wait): the status strip shows a gap as it opens.
            tkd_live_get_status(live_.get(), &status);
            Market::Writer w(market);
            BatchCursor at;
            while (writeNextPacket(arrays->batch, at, w)) {
            }
            w.layout(status.layout, status.auto_picked != 0);
            w.dropped(status.dropped);
        }
        return true;
    }

private:
    LiveFeedOptions o_;
    std::unique_ptr<tkd_live, void (*)(tkd_live*)> live_;
};

}  // namespace

std::unique_ptr<Feed> openLiveFeed(const LiveFeedOptions& o, std::string& error) {
    const tkd_live_source source{o.group.c_str(), o.port};
    tkd_live_options options{};
    options.sources = &source;
    options.source_count = 1;
    options.layout = o.layout;
    options.interface_address = o.interfaceAddress.c_str();
    options.receive_buffer = TKD_LIVE_RECEIVE_BUFFER;
    char message[1024] = {};
    tkd_live* live = tkd_live_open(&options, message, sizeof message);
    if (!live) {
        error = message;
        return nullptr;
    }
    tkd_live_status status{};
    tkd_live_get_status(live, &status);
    if (status.receive_buffer_capped)
        fmt::print(stderr, "tickora serve: {}\n",
                   receiveBufferCapped(status.receive_buffer, TKD_LIVE_RECEIVE_BUFFER));
    return std::make_unique<LiveFeed>(o, live);
}

}  // namespace tkc::serve
