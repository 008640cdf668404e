/*
 * Synthesizes a repeatable market feed. A Market holds a seeded Draw, the instruments with prices
 * in ticks, six indices, a microsecond clock and a message sequence number. Each packet() call
 * moves the clock, trades picked instruments into market-by-price or ticker messages compressed
 * into blocks, and sometimes adds a spot message uncompressed as the last block. Every random
 * value comes from one Draw in a fixed order, so adding, removing or reordering a draw changes
 * every packet after it. eachSamplePacket drives one Market per call, and samplePackets gathers
 * its packets.
 */
#include "synth/sample.h"

#include <algorithm>
#include <array>
#include <random>

namespace tk::synth {
namespace {

// Every price is kept a positive multiple of this: closes are rounded down to it, and every later
// move and floor is in whole ticks.
constexpr int32_t kTick = 5;                  // prices in hundredths of a currency unit, 0.05 steps
constexpr int64_t kStart = 1704105000000000;  // 2024-01-01 10:30:00 UTC, in microseconds

// Draws from the standard engine with integer arithmetic only: its output is
// fixed by the standard, so the sample is the same everywhere (library
// distributions are not).
class Draw {
public:
    explicit Draw(uint64_t seed) : engine_(seed) {}
    int64_t range(int64_t lo, int64_t hi) {
        // Gives hi - lo + 1 values from lo to hi inclusive, e.g. range(1, 4) = 1 + x % 4. It needs
        // hi >= lo.
        return lo + static_cast<int64_t>(engine_() % static_cast<uint64_t>(hi - lo + 1));
    }
    // True when the draw from 1..inOf is 1: chance(4) is one in four.
    bool chance(int inOf) { return range(1, inOf) == 1; }

private:
    std::mt19937_64 engine_;
};

struct Instrument {
    int32_t token, lot;
    int32_t price, close, open, high, low;
    int32_t volume = 0;
    int32_t oi, dayHiOI, dayLoOI;
};

struct Index {
    const char* name;
    int32_t value;
};

class Market {
public:
    // An instruments count of 0 means 48 for CM or 64 for F&O. Tokens rise by 1-400 each, so they
    // never repeat.
    Market(const SampleOptions& o) : draw_(o.seed), cm_(o.cm) {
        const size_t count = o.instruments ? o.instruments : cm_ ? 48 : 64;
        int32_t token = cm_ ? 1000 : 35000;
        static constexpr int32_t kLots[] = {15, 25, 50, 75, 100, 250, 500, 1000};
        for (size_t i = 0; i < count; ++i) {
            token += static_cast<int32_t>(draw_.range(1, 400));
            Instrument in{};
            in.token = token;
            in.lot = cm_ ? 1 : kLots[draw_.range(0, 7)];
            // Prices from a few units to tens of thousands, in ticks.
            static constexpr int32_t kBands[][2] = {
                {1000, 50000}, {50000, 500000}, {500000, 3000000}};
            const auto& band = kBands[draw_.range(0, 2)];
            // Rounding down to a tick: 12347 / 5 * 5 = 12345.
            in.close = static_cast<int32_t>(draw_.range(band[0], band[1]) / kTick * kTick);
            // The session is under way: the day's range and volume so far.
            in.open =
                std::max(kTick, in.close + kTick * static_cast<int32_t>(draw_.range(-20, 20)));
            // High and low sit up to 30 ticks either side of open, low never under one tick, and
            // price lands on a tick between them.
            in.high = in.open + kTick * static_cast<int32_t>(draw_.range(0, 30));
            in.low = std::max(kTick, in.open - kTick * static_cast<int32_t>(draw_.range(0, 30)));
            in.price =
                in.low + kTick * static_cast<int32_t>(draw_.range(0, (in.high - in.low) / kTick));
            in.volume = in.lot * static_cast<int32_t>(draw_.range(100, 50000));
            // Open interest and its day's high and low start equal, and tickers() widens them as
            // it walks.
            in.oi = in.dayHiOI = in.dayLoOI =
                in.lot * static_cast<int32_t>(draw_.range(100, 20000));
            instruments_.push_back(in);
        }
        indices_ = {{{"ALPHA INDEX", 2185035},
                     {"BETA INDEX", 4712090},
                     {"GAMMA INDEX", 3390515},
                     {"DELTA INDEX", 465520},
                     {"EPSILON INDEX", 2230045},
                     {"ZETA INDEX", 1895770}}};
    }

    SamplePacket packet(bool first) {
        // The clock advances 2-20 ms of microseconds per packet.
        now_ += draw_.range(2000, 20000);
        PacketBuilder b;
        // The first packet always holds an MBP message and then a ticker. Later ones hold 1-3
        // messages, each a ticker one time in four.
        const int messages = first ? 2 : static_cast<int>(draw_.range(1, 3));
        for (int m = 0; m < messages; ++m) {
            const bool ticker = first ? m == 1 : draw_.chance(4);
            if (ticker)
                b.compressed(tickerMessage(tickers(static_cast<int>(draw_.range(2, 8))), cm_, 7202,
                                           header()));
            else
                b.compressed(
                    mbpMessage(mbps(static_cast<int>(draw_.range(1, 4))), cm_, 7208, header()));
        }
        // Nothing behind an uncompressed block can be found: it goes last.
        if (first || draw_.chance(12)) b.uncompressed(spotMessage(spots(), 7207, header()));
        return {static_cast<double>(now_) / 1e6, b.build()};
    }

private:
    // The next message's header: its sequence number in HeaderLong; but
    // for its code and length, the rest zero.
    Header header() {
        Header h;
        h.start[0] = h.start[1] = h.chars[0] = h.chars[1] = 0;
        // Pre-increment numbers the first message 1, and the count runs on across packets.
        h.headerLong = static_cast<int32_t>(++sequence_);
        h.headerCode = 0;
        h.marked = false;
        return h;
    }

    // `n` distinct instruments, or all there are when fewer (--instruments
    // may give fewer than a message carries).
    std::vector<Instrument*> pick(int n) {
        // With n capped at the instrument count the loop ends, since an unchosen instrument is
        // always left to draw. With no instruments it returns empty.
        n = std::min(n, static_cast<int>(instruments_.size()));
        std::vector<Instrument*> chosen;
        while (static_cast<int>(chosen.size()) < n) {
            Instrument* in = &instruments_[static_cast<size_t>(
                draw_.range(0, static_cast<int64_t>(instruments_.size()) - 1))];
            if (std::find(chosen.begin(), chosen.end(), in) == chosen.end()) chosen.push_back(in);
        }
        return chosen;
    }

    // A trade: the price moves a few ticks, the volume grows by some lots.
    int32_t trade(Instrument& in) {
        // Price moves up to 3 ticks either way, floored at one tick, and the day's high and low
        // widen to include it.
        in.price = std::max(kTick, in.price + kTick * static_cast<int32_t>(draw_.range(-3, 3)));
        in.high = std::max(in.high, in.price);
        in.low = std::min(in.low, in.price);
        const int32_t quantity = in.lot * static_cast<int32_t>(draw_.range(1, 20));
        // A day's volume stays well inside 32 bits; a longer sample starts over.
        if (in.volume > 2000000000 - quantity) in.volume = 0;
        in.volume += quantity;
        return quantity;
    }

    std::vector<MbpRecord> mbps(int n) {
        std::vector<MbpRecord> records;
        for (Instrument* in : pick(n)) {
            // The pre-trade price decides the indicator: '+' up, '-' down, ' ' unchanged.
            const int32_t before = in->price;
            MbpRecord r;
            r.marked = false;
            r.lastTradeQuantity = trade(*in);
            r.token = in->token;
            r.bookType = 1;
            r.tradingStatus = 2;
            r.volumeTradedToday = in->volume;
            r.lastTradedPrice = in->price;
            r.indicator = in->price > before ? '+' : in->price < before ? '-' : ' ';
            // Best buy at or a tick under the last price, best sell one to
            // three ticks above it; deeper levels step away from them.
            int32_t buy =
                std::max(kTick, in->price - kTick * static_cast<int32_t>(draw_.range(0, 1)));
            int32_t sell = buy + kTick * static_cast<int32_t>(draw_.range(1, 3));
            double buyTotal = 0, sellTotal = 0;
            // Levels 0-4 are buys stepping down and levels 5-9 sells stepping up, each 1-3 ticks
            // apart, with buys floored at one tick.
            for (int k = 0; k < 5; ++k) {
                DepthEntry& b = r.depth[k];
                DepthEntry& s = r.depth[5 + k];
                b.price = buy;
                s.price = sell;
                b.quantity = in->lot * static_cast<int32_t>(draw_.range(1, 60));
                s.quantity = in->lot * static_cast<int32_t>(draw_.range(1, 60));
                b.orders = static_cast<int16_t>(draw_.range(1, 25));
                s.orders = static_cast<int16_t>(draw_.range(1, 25));
                buyTotal += b.quantity;
                sellTotal += s.quantity;
                buy = std::max(kTick, buy - kTick * static_cast<int32_t>(draw_.range(1, 3)));
                sell += kTick * static_cast<int32_t>(draw_.range(1, 3));
            }
            // The totals scale the five visible levels' sums by 3-12.
            r.totalBuyQuantity = buyTotal * static_cast<double>(draw_.range(3, 12));
            r.totalSellQuantity = sellTotal * static_cast<double>(draw_.range(3, 12));
            r.closingPrice = in->close;
            r.openPrice = in->open;
            r.highPrice = in->high;
            r.lowPrice = in->low;
            records.push_back(r);
        }
        return records;
    }

    std::vector<TickerRecord> tickers(int n) {
        std::vector<TickerRecord> records;
        for (Instrument* in : pick(n)) {
            TickerRecord t;
            t.fillVolume = trade(*in);
            t.token = in->token;
            t.marketType = 1;
            t.fillPrice = in->price;
            // CM tickers leave openInterest, their CmExtraValue, at zero. F&O open interest moves
            // up to 10 lots and never goes under one lot.
            if (!cm_) {
                in->oi = std::max(in->lot,
                                  in->oi + in->lot * static_cast<int32_t>(draw_.range(-10, 10)));
                in->dayHiOI = std::max(in->dayHiOI, in->oi);
                in->dayLoOI = std::min(in->dayLoOI, in->oi);
                t.openInterest = in->oi;
                t.dayHiOI = in->dayHiOI;
                t.dayLoOI = in->dayLoOI;
            }
            records.push_back(t);
        }
        return records;
    }

    std::vector<SpotRecord> spots() {
        std::vector<SpotRecord> records;
        // The first 3 to 6 indices, in array order.
        const int n = static_cast<int>(draw_.range(3, static_cast<int64_t>(indices_.size())));
        for (int i = 0; i < n; ++i) {
            Index& x = indices_[static_cast<size_t>(i)];
            x.value = std::max(100, x.value + static_cast<int32_t>(draw_.range(-300, 300)));
            SpotRecord s;
            s.name = x.name;
            s.price = x.value;
            s.marked = false;
            records.push_back(s);
        }
        return records;
    }

    Draw draw_;
    bool cm_;
    std::vector<Instrument> instruments_;
    std::array<Index, 6> indices_;
    int64_t now_ = kStart;
    uint32_t sequence_ = 0;
};

}  // namespace

void eachSamplePacket(const SampleOptions& options,
                      const std::function<void(const SamplePacket&)>& onPacket) {
    Market market(options);
    // Only the first call gets first = true. With packets = 0 no packet is made.
    for (size_t i = 0; i < options.packets; ++i) onPacket(market.packet(i == 0));
}

std::vector<SamplePacket> samplePackets(const SampleOptions& options) {
    std::vector<SamplePacket> packets;
    packets.reserve(options.packets);
    eachSamplePacket(options, [&](const SamplePacket& p) { packets.push_back(p); });
    return packets;
}

}  // namespace tk::synth
