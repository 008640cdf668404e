// The state `tickora serve` keeps for its page: the latest records of each
// instrument, a short price history of each, and the feed's counts. The
// decoding thread writes it; the page's clients copy what changed since
// they last looked. Every change is numbered, and the rows sit in a list in
// the order of their last change, so that a client finds what changed since
// its last look by walking back from the newest end: a slow client simply
// looks less often and gets each instrument once, at its latest value.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tickora/tickora_decode.h"

namespace tool::serve {

// One row of the market watch: an instrument's token with its latest
// market-by-price and ticker records, or a spot price by its name.
struct Row {
    bool spot = false;
    int32_t token = 0;  // token rows
    bool hasMbp = false, hasTicker = false;
    tkd_mbp mbp{};
    tkd_ticker ticker{};
    tkd_spot price{};      // spot rows
    uint64_t changed = 0;  // the number of the change that last touched it
};

// One point of an instrument's price chart: the last traded price in a
// stretch of time, the time of that trade and the quantity traded in the
// stretch.
struct Point {
    int64_t time_us;
    int32_t price;
    int32_t quantity;
};

// The feed's counts since the start.
struct Totals {
    uint64_t packets = 0, malformed = 0;
    uint64_t mbp = 0, ticker = 0, spot = 0;
    uint64_t dropped = 0;  // datagrams the kernel dropped (live only)
    int32_t layout = TKD_LAYOUT_FO;
    bool layoutPicked = false;  // picked by --layout auto
    bool ended = false;         // a capture played to its end
    uint64_t change = 0;        // the newest change
    // Instruments (tokens and spot-price names) held, the most held, and
    // the records of further instruments, counted but not held.
    uint64_t instruments = 0, instrumentLimit = 0, pastLimit = 0;
    // When the last packet came (steady clock, microseconds; 0: none yet).
    int64_t lastPacket_us = 0;
    uint64_t records() const { return mbp + ticker + spot; }
};

class Market {
public:
    // The instruments held unless told otherwise. Each takes at most about
    // 8.5 KB (its rows and a full chart), so the default bounds the market
    // at about 560 MB; a feed of real instruments takes far less.
    static constexpr uint64_t kDefaultInstrumentLimit = 65536;
    explicit Market(uint64_t instrumentLimit = kDefaultInstrumentLimit) {
        totals_.instrumentLimit = instrumentLimit;
    }

    // A chart keeps at most this many points: past it, neighbouring points
    // are merged into stretches twice as long, so that it still reaches
    // back to the first trade.
    static constexpr size_t kMaxPoints = 480;
    // The stretch a point covers at first.
    static constexpr int64_t kFirstStretch_us = 10000;

    // The feed's changes: one Writer holds the state for a packet or a
    // batch of them, so that readers see whole packets.
    class Writer {
    public:
        explicit Writer(Market& market)
            : m_(market), lock_(market.mutex_), packetsBefore_(market.totals_.packets) {}
        // The time of the last packet is taken once, for the whole batch.
        ~Writer();
        void packet(const tkd_packet& p);
        void mbp(const tkd_mbp& r);
        void ticker(const tkd_ticker& t);
        void spot(const tkd_spot& s);
        void layout(int32_t layout, bool picked);
        void dropped(uint64_t datagrams);
        void ended();

    private:
        Market& m_;
        std::lock_guard<std::mutex> lock_;
        uint64_t packetsBefore_;
    };

    // Copies the rows changed after change `since` (every row for 0) into
    // `rows` (emptied first) and the counts into `totals`.
    void changes(uint64_t since, std::vector<Row>& rows, Totals& totals) const;
    Totals totals() const;
    // The chart of the row with this key (see rowKey); false when there is
    // no such row.
    bool history(const std::string& key, std::vector<Point>& points) const;

private:
    struct Chart {
        int64_t origin_us = 0;
        int64_t stretch_us = kFirstStretch_us;
        std::vector<Point> points;
        void add(int64_t time_us, int32_t price, int32_t quantity);
    };
    struct Entry {
        Row row;
        Chart chart;
        // Neighbours in the order of change, older and newer (kNone at the
        // ends).
        uint32_t older, newer;
    };
    static constexpr uint32_t kNone = UINT32_MAX;

    // Null for an instrument new past the limit (counted in pastLimit).
    Entry* tokenEntry(int32_t token);
    Entry* spotEntry(const char* name);
    Entry& added(bool spot);
    // Numbers a change of `e` and moves it to the newest end.
    void touch(Entry& e);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::unordered_map<int32_t, uint32_t> tokens_;
    std::unordered_map<std::string, uint32_t> spots_;
    uint32_t oldest_ = kNone, newest_ = kNone;
    Totals totals_;
};

// The key the page knows a row by: "t" and the token, or "s" and the spot
// price's name.
std::string rowKey(const Row& row);

}  // namespace tool::serve
