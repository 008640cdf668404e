// Where `tickora serve` gets its records: a capture played at its recorded
// pace (or faster), or the feed received live, both through the decoding
// library. A feed runs on its own thread and writes into the market; it
// waits on nothing but its input and its pace.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scan.h"
#include "serve/serve_market.h"

namespace tool::serve {

// The end of the run, asked for by a signal, a failing feed or the server,
// and the waits it cuts short.
class Stop {
public:
    void now() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
    }
    bool stopped() const { return stopped_; }
    // Waits until `when`; false when the run ended first.
    template <typename Clock, typename Duration>
    bool waitUntil(std::chrono::time_point<Clock, Duration> when) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !wake_.wait_until(lock, when, [this] { return stopped_.load(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopped_{false};
};

class Feed {
public:
    virtual ~Feed() = default;
    // Decodes into `market` until the input ends or `stop`; false, with a
    // message in `error`, when reading failed.
    virtual bool run(Market& market, Stop& stop, std::string& error) = 0;
    // What the status strip names it by: the capture's name, or group:port.
    virtual std::string source() const = 0;
    virtual bool live() const = 0;
};

struct CaptureFeedOptions {
    std::string path;
    int32_t layout = TKD_LAYOUT_AUTO;
    double speed = 1;  // 1: as recorded; 0: as fast as it decodes
};

struct LiveFeedOptions {
    std::string group;
    uint16_t port = 0;
    std::string interfaceAddress;  // empty: the kernel's choice
    int32_t layout = TKD_LAYOUT_AUTO;
};

// Where the next packet of a batch and its records are.
struct BatchCursor {
    uint32_t packet = 0, message = 0, mbp = 0, ticker = 0, spot = 0;
};

// Writes the batch's packet at `at` and its records, in the order they
// came, and moves `at` past them; false when no packet is left.
bool writeNextPacket(const tkd_batch& batch, BatchCursor& at, Market::Writer& market);

// Null, with a message in `error`, when the capture cannot be read or the
// sockets cannot be opened.
std::unique_ptr<Feed> openCaptureFeed(const CaptureFeedOptions& options, std::string& error);
std::unique_ptr<Feed> openLiveFeed(const LiveFeedOptions& options, std::string& error);

}  // namespace tool::serve
