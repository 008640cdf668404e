// The live feed: the decoding library's live reception (one socket joined
// to the group, datagrams taken in batches, the kernel's drop count).
#include <fmt/core.h>

#include "scan.h"
#include "serve/serve_feed.h"

namespace tool::serve {
namespace {

// How long a wait for datagrams lasts before the stop is looked at again.
constexpr int32_t kWaitMs = 100;

class LiveFeed final : public Feed {
public:
    LiveFeed(const LiveFeedOptions& o, LiveReader live) : o_(o), live_(std::move(live)) {}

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
    LiveReader live_;
};

}  // namespace

std::unique_ptr<Feed> openLiveFeed(const LiveFeedOptions& o, std::string& error) {
    LiveReader live =
        openLive({o.group, o.port, o.interfaceAddress, o.layout, 0}, "tickora serve", error);
    return live ? std::make_unique<LiveFeed>(o, std::move(live)) : nullptr;
}

}  // namespace tool::serve
