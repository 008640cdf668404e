/*
 * Builds broadcast packets for synthesized samples from typed records. Each field is written at
 * its layout's offset, most significant byte first, into a body that starts with a 2-byte record
 * count, and message() puts the header in front of that body. PacketWriter collects messages as
 * length-prefixed blocks, either LZO1Z-compressed or stored with length 0, and finish() puts the
 * tag and block count before them.
 */
#include "synth/broadcast.h"

#include <lzo/lzo1z.h>

#include <cstring>
#include <stdexcept>

#include "wire/layout.h"

namespace tk::synth {
namespace {

using tk::decode::Layout;

// Stores the low `width` bytes of v, most significant first, and drops any higher bits: put(p,
// 7208, 2) stores 0x1C then 0x28.
void put(uint8_t* p, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> 8 * (width - 1 - i));
}

// A record of one layout, written field by field at the layout's offsets.
struct RecordBytes {
    tk::RecordLayout layout;
    uint8_t* p;

    // The token sits at the record's start: 2 bytes in short-token layouts, 4 otherwise.
    void token(int32_t v) { put(p, static_cast<uint32_t>(v), layout.shortToken ? 2 : 4); }
    void field(tk::Field f, int64_t v) {
        put(p + layout.offset(f), static_cast<uint64_t>(v), f.width);
    }
    // The double's bit pattern, stored as an 8-byte big-endian value.
    void real(tk::Field f, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        put(p + layout.offset(f), bits, 8);
    }
};

// A body: the record count, then room for `n` records of `layout`.
Bytes body(size_t n, tk::RecordLayout layout) {
    // The body is zero-filled, so any field the caller does not set stays zero.
    Bytes b(2 + n * layout.size, 0);
    put(b.data(), n, 2);
    return b;
}

uint8_t* recordAt(Bytes& b, tk::RecordLayout layout, size_t i) {
    return b.data() + 2 + i * layout.size;
}

}  // namespace

Bytes message(int16_t trCode, uint32_t sequence, const Bytes& body) {
    // The prefix and the header fields not set here stay zero. MessageLength counts the header and
    // body but not the prefix, and a negative trCode keeps its 16-bit pattern.
    Bytes m(tk::kHeaderEnd, 0);
    uint8_t* h = m.data() + tk::kPrefixSize;
    put(h + tk::hdr::HeaderLong, sequence, 4);
    put(h + tk::hdr::TrCode, static_cast<uint16_t>(trCode), 2);
    put(h + tk::hdr::MessageLength, tk::kHeaderSize + body.size(), 2);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

Bytes mbpMessage(const std::vector<tk::decode::MbpRecord>& records, Layout layout,
                 uint32_t sequence) {
    namespace fld = tk::fld;
    const tk::RecordLayout l = layout == Layout::CM ? tk::kCmLayout : tk::kFoLayout;
    Bytes b = body(records.size(), l);
    for (size_t i = 0; i < records.size(); ++i) {
        const tk::decode::MbpRecord& r = records[i];
        RecordBytes w{l, recordAt(b, l, i)};
        w.token(r.token);
        w.field(fld::BookType, r.bookType);
        w.field(fld::TradingStatus, r.tradingStatus);
        w.field(fld::VolumeTradedToday, r.volumeTradedToday);
        w.field(fld::LastTradedPrice, r.lastTradedPrice);
        w.field(fld::Indicator, static_cast<uint8_t>(r.indicator));
        w.field(fld::LastTradeQuantity, r.lastTradeQuantity);
        // Ten depth levels, each with quantity, price, orders and flag.
        for (int k = 0; k < 10; ++k) {
            w.field(fld::depthQuantity(k), r.depth[k].quantity);
            w.field(fld::depthPrice(k), r.depth[k].price);
            w.field(fld::depthOrders(k), r.depth[k].orders);
            w.field(fld::depthFlag(k), r.depth[k].flag);
        }
        w.real(fld::TotalBuyQuantity, r.totalBuyQuantity);
        w.real(fld::TotalSellQuantity, r.totalSellQuantity);
        w.field(fld::ClosingPrice, r.closingPrice);
        w.field(fld::OpenPrice, r.openPrice);
        w.field(fld::HighPrice, r.highPrice);
        w.field(fld::LowPrice, r.lowPrice);
    }
    return message(7208, sequence, b);
}

Bytes tickerMessage(const std::vector<tk::decode::TickerRecord>& records, Layout layout,
                    uint32_t sequence) {
    namespace tick = tk::tick;
    const bool cm = layout == Layout::CM;
    const tk::RecordLayout l = cm ? tk::kCmTickerLayout : tk::kFoTickerLayout;
    Bytes b = body(records.size(), l);
    for (size_t i = 0; i < records.size(); ++i) {
        const tk::decode::TickerRecord& r = records[i];
        RecordBytes w{l, recordAt(b, l, i)};
        w.token(r.token);
        w.field(tick::MarketType, r.marketType);
        w.field(tick::FillPrice, r.fillPrice);
        w.field(tick::FillVolume, r.fillVolume);
        w.field(tick::OpenInterest, r.openInterest);
        // CM ticker records carry no day's open-interest bounds.
        if (!cm) {
            w.field(tick::DayHiOI, r.dayHiOI);
            w.field(tick::DayLoOI, r.dayLoOI);
        }
    }
    return message(7202, sequence, b);
}

Bytes spotMessage(const std::vector<tk::decode::SpotRecord>& records, uint32_t sequence) {
    const tk::RecordLayout l = tk::kSpotLayout;
    Bytes b = body(records.size(), l);
    for (size_t i = 0; i < records.size(); ++i) {
        const tk::decode::SpotRecord& r = records[i];
        RecordBytes w{l, recordAt(b, l, i)};
        // Copies the name up to its first zero or kNameBytes bytes; the rest stays zero from
        // body().
        std::memcpy(w.p, r.name, strnlen(r.name, tk::spot::kNameBytes));
        w.field(tk::spot::Price, r.price);
    }
    return message(7207, sequence, b);
}

void PacketWriter::compressed(const Bytes& message) {
    // lzo_init runs once per process; if it fails, every call throws.
    static const bool ready = lzo_init() == LZO_E_OK;
    if (!ready) throw std::runtime_error("LZO did not initialise");
    // Each thread gets its own work memory for the 999 compressor.
    thread_local Bytes work(LZO1Z_999_MEM_COMPRESS);
    // This is the well-known LZO worst-case output bound: a 700-byte message gets 700 + 43 + 67 =
    // 810 bytes.
    Bytes out(message.size() + message.size() / 16 + 64 + 3);
    lzo_uint size = out.size();
    if (lzo1z_999_compress(message.data(), message.size(), out.data(), &size, work.data()) !=
        LZO_E_OK)
        throw std::runtime_error("LZO1Z compression failed");
    // A length of 0x8000 or more reads as negative: an uncompressed block.
    if (size >= 0x8000) throw std::length_error("a compressed block of 32 KB or more");
    const size_t at = blocks_.size();
    blocks_.resize(at + 2);
    // Each block is a 2-byte big-endian compressed length followed by the compressed bytes.
    put(blocks_.data() + at, size, 2);
    blocks_.insert(blocks_.end(), out.begin(), out.begin() + static_cast<long>(size));
    ++count_;
}

void PacketWriter::uncompressed(const Bytes& message) {
    // A zero length marks the block as uncompressed, and the message follows unchanged.
    blocks_.push_back(0);
    blocks_.push_back(0);
    blocks_.insert(blocks_.end(), message.begin(), message.end());
    ++count_;
}

Bytes PacketWriter::finish() const {
    // The head is the tag '2', a zero byte, then the block count big-endian in bytes 2 and 3, the
    // bytes getBuySell's head line reads in both orders.
    Bytes p(4, 0);
    p[0] = '2';
    put(p.data() + 2, count_, 2);
    p.insert(p.end(), blocks_.begin(), blocks_.end());
    return p;
}

}  // namespace tk::synth
