// The typed decoder's loop, laid out where it is used: with the caller's
// own (final) sink type, the records go to it by direct calls, and what it
// keeps of a record is read from the record as it is built.
// decodePacket() is this loop over any Sink.
#pragma once

#include <cstring>

#include "wire/walk_loop.h"
#include "decode/decode.h"

namespace tk::decode {
namespace decode_detail {

// Every field is set one by one: clearing the record first would cost more
// than reading it.
inline __attribute__((always_inline)) MbpRecord mbpRecord(const Record& r) {
    MbpRecord m;
    m.token = r.token();
    m.bookType = r.i16(fld::BookType);
    m.tradingStatus = r.i16(fld::TradingStatus);
    m.volumeTradedToday = r.i32(fld::VolumeTradedToday);
    m.lastTradedPrice = r.i32(fld::LastTradedPrice);
    m.lastTradeQuantity = r.i32(fld::LastTradeQuantity);
    m.indicator = static_cast<char>(r.byte(fld::Indicator));
    for (int k = 0; k < 10; ++k)
        m.depth[k] = {r.i32(fld::depthQuantity(k)), r.i32(fld::depthPrice(k)),
                      r.i16(fld::depthOrders(k)), r.i16(fld::depthFlag(k))};
    m.totalBuyQuantity = r.f64(fld::TotalBuyQuantity);
    m.totalSellQuantity = r.f64(fld::TotalSellQuantity);
    m.closingPrice = r.i32(fld::ClosingPrice);
    m.openPrice = r.i32(fld::OpenPrice);
    m.highPrice = r.i32(fld::HighPrice);
    m.lowPrice = r.i32(fld::LowPrice);
    return m;
}

inline __attribute__((always_inline)) TickerRecord tickerRecord(const Record& r, bool cm) {
    TickerRecord t;
    t.token = r.token();
    t.marketType = r.u16(tick::MarketType);
    t.fillPrice = r.i32(tick::FillPrice);
    t.fillVolume = r.i32(tick::FillVolume);
    t.openInterest = r.i32(tick::OpenInterest);
    t.dayHiOI = cm ? 0 : r.i32(tick::DayHiOI);
    t.dayLoOI = cm ? 0 : r.i32(tick::DayLoOI);
    return t;
}

inline SpotRecord spotRecord(const Record& r) {
    SpotRecord s{};
    const size_t n = strnlen(reinterpret_cast<const char*>(r.p), spot::kNameBytes);
    std::memcpy(s.name, r.p, n);
    s.price = r.i32(spot::Price);
    return s;
}

template <typename SinkT>
class Decoder final : public WalkVisitor {
public:
    Decoder(Layout layout, SinkT& sink, bool compressed)
        : cm_(layout == Layout::CM), sink_(sink), compressed_(compressed) {}

    void message(const Message& m) override {
        const MessageInfo info{m.trCode, compressed_, m.size};
        sink_.message(info);
        switch (m.trCode) {
            case 7208: each(m, cm_ ? kCmLayout : kFoLayout, compressed_, [&](const Record& r) {
                    sink_.mbp(info, mbpRecord(r));
                });
                break;
            case 7202:
                each(m, cm_ ? kCmTickerLayout : kFoTickerLayout, compressed_,
                     [&](const Record& r) { sink_.ticker(info, tickerRecord(r, cm_)); });
                break;
            case 7207:
                if (!compressed_)
                    each(m, kSpotLayout, false, [&](const Record& r) { sink_.spot(info, spotRecord(r)); });
                break;
            default: break;
        }
    }
    void fault(WalkFault f) override {
        switch (f) {
            case WalkFault::BlockBeyondPacket: ++faults.blocksBeyondPacket; break;
            case WalkFault::BadStream: ++faults.badStreams; break;
            case WalkFault::ShortMessage: ++faults.shortMessages; break;
        }
    }

    void decompressed() override { ++decompressedBlocks; }

    Faults faults;
    int32_t decompressedBlocks = 0;

private:
    // `exact`: bytes past the records are counted (a compressed block holds
    // one message; an uncompressed one runs on to the end of the packet).
    template <typename Each>
    void each(const Message& m, RecordLayout layout, bool exact, Each onRecord) {
        const size_t n = m.recordsInside(layout);
        const int32_t announced = m.noOfRecords();
        if (announced < 0 || static_cast<size_t>(announced) > n)
            ++faults.recordsMissing;
        else if (exact && m.size - kPrefixSize - kFirstRecord > n * layout.size)
            ++faults.extraBytes;
        for (size_t i = 0; i < n; ++i) onRecord(m.record(layout, i));
    }

    bool cm_;
    SinkT& sink_;
    bool compressed_;
};

}  // namespace decode_detail

template <typename SinkT>
Faults decodeWith(const uint8_t* packet, size_t size, Layout layout, SinkT& sink,
                  Scratch& scratch) {
    using decode_detail::Decoder;
    const WalkBuffers b{packet, size, scratch.bytes, sizeof scratch.bytes};
    WalkOptions o;
    o.dump = HeaderDump::None;
    o.filtered = false;
    Decoder<SinkT> compressed(layout, sink, true);
    walkSilent(b, 0, o, compressed);
    // The first uncompressed block, where spot prices travel. When every
    // block was decompressed there is none: the in-place walk would step
    // over the same blocks and find nothing.
    if (size >= 4 && compressed.decompressedBlocks == blockCount(packet))
        return compressed.faults;
    o.blocks = Blocks::InPlace;
    Decoder<SinkT> inPlace(layout, sink, false);
    walkSilent(b, 0, o, inPlace);
    Faults f = compressed.faults;
    f.recordsMissing += inPlace.faults.recordsMissing;
    f.shortMessages += inPlace.faults.shortMessages;
    return f;
}

}  // namespace tk::decode
