/*
 * Builds synthetic broadcast packets, writing every number big-endian. Each record struct becomes
 * a fixed-size image through RecordBytes, which writes each value at its layout offset. body()
 * puts a two-byte record count in front of the records, and message() puts the prefix and
 * broadcast header in front of a body. PacketBuilder then appends length-prefixed blocks,
 * compressed with lzo1z() or raw, and build() puts the tag and block count in front of them. The
 * steps share no state, so a caller chains them: records, body, message, block, packet.
 */
#include "synth/packet_builder.h"

#include <lzo/lzo1z.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "wire/layout.h"

namespace tk::synth {
namespace {

// `v`'s low `width` bytes, most significant first, at `p`.
void put(uint8_t* p, uint64_t v, size_t width) {
    // The shift for byte i is 8 * (width - 1 - i), so v = 0x1234 at width 2 gives p[0] = 0x12,
    // p[1] = 0x34. Bits above the low `width` bytes are dropped, so a negative value cast to
    // uint64_t lands as its two's complement in `width` bytes.
    for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> 8 * (width - 1 - i));
}

// A record of one layout, written field by field at the layout's offsets.
struct RecordBytes {
    tk::RecordLayout layout;
    // Members initialise in declaration order, so `layout` is set before its size is read here.
    // Every byte starts zero, so any field or gap left unwritten reads as zero.
    Bytes bytes = Bytes(layout.size, 0);

    uint8_t* at(tk::Field f) { return bytes.data() + layout.offset(f); }
    void token(int32_t v) {
        // The token always sits at offset 0. It is cast to 32 bits and then cut to 2 bytes when
        // the layout's token is short, so the CM form sends only the low 16 bits.
        put(bytes.data(), static_cast<uint32_t>(v), layout.shortToken ? 2 : 4);
    }
    // The width comes from the field itself. The value is cut to it, so -1 in a 2-byte field is FF
    // FF.
    void field(tk::Field f, int64_t v) { put(at(f), static_cast<uint64_t>(v), f.width); }
    void real(tk::Field f, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // The double goes out as its raw bit pattern, most significant byte first. memcpy reads
        // the bits without aliasing the double through an integer pointer.
        put(at(f), bits, 8);
    }
    // The bytes from `from` to the record's end: 0x40, 0x41, ...
    void mark(size_t from) {
        // With from = 10 on a 14-byte record, bytes 10..13 become 0x40..0x43. A `from` at or past
        // the end writes nothing.
        for (size_t i = from; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(0x40 + i - from);
    }
};

// The field's end, where the bytes behind it start.
constexpr uint8_t end(tk::Field f) { return static_cast<uint8_t>(f.fo + f.width); }

// The two stretches of the market-by-price record layout.h names no field
// for, placed behind the fields it does name.
constexpr tk::Field kAfterIndicator{end(tk::fld::Indicator), 1};
// Field is {offset, width}: one byte just behind Indicator, and two bytes just behind
// TotalSellQuantity.
constexpr tk::Field kAuxShort6{end(tk::fld::TotalSellQuantity), 2};

// A body: the record count, then the records (in the layout given).
template <typename Record, typename... LayoutArg>
Bytes body(const std::vector<Record>& records, LayoutArg... layout) {
    // The buffer covers the bytes from kHeaderSize up to kFirstRecord, so layout.h's message
    // offsets are shifted down by kHeaderSize here.
    Bytes b(tk::kFirstRecord - tk::kHeaderSize, 0);
    // The count is cut to 2 bytes, so 65536 records would write 0.
    put(b.data() + tk::kNoOfRecords - tk::kHeaderSize, records.size(), 2);
    for (const Record& r : records) {
        // The pack forwards the layout flag to MbpRecord and TickerRecord::bytes and is empty for
        // SpotRecord::bytes().
        const Bytes rb = r.bytes(layout...);
        b.insert(b.end(), rb.begin(), rb.end());
    }
    return b;
}

}  // namespace

void putBe16(Bytes& b, uint16_t v) {
    b.resize(b.size() + 2);
    // The buffer grows first, then the value is written into its last two bytes. putBe32 and
    // putBeDouble do the same with 4 and 8 bytes.
    put(b.data() + b.size() - 2, v, 2);
}

void putBe32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    put(b.data() + b.size() - 4, v, 4);
}

void putBeDouble(Bytes& b, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    b.resize(b.size() + 8);
    put(b.data() + b.size() - 8, bits, 8);
}

Bytes message(int16_t trCode, const Bytes& body, const Header& h) {
    namespace hdr = tk::hdr;
    // The buffer starts as kHeaderEnd zero bytes, the prefix plus the header, so an unmarked
    // header keeps zeros wherever no field is written.
    Bytes m(tk::kHeaderEnd, 0);
    uint8_t* p = m.data() + tk::kPrefixSize;
    // Marking fills the prefix and the header bytes no field covers with non-zero bytes that can
    // be recognised.
    if (h.marked) {
        std::memcpy(m.data(), "PREFIX01", tk::kPrefixSize);
        put(p + hdr::HeaderStart + 2, 0xBEEF, 2);
        // The bytes from two past HeaderCode up to MessageLength get 0xA0, 0xA1, ... in turn.
        for (size_t i = hdr::HeaderCode + 2; i < hdr::MessageLength; ++i)
            p[i] = static_cast<uint8_t>(0xA0 + i - (hdr::HeaderCode + 2));
    }
    p[hdr::HeaderStart] = static_cast<uint8_t>(h.start[0]);
    p[hdr::HeaderStart + 1] = static_cast<uint8_t>(h.start[1]);
    put(p + hdr::HeaderLong, static_cast<uint32_t>(h.headerLong), 4);
    p[hdr::HeaderChars] = static_cast<uint8_t>(h.chars[0]);
    p[hdr::HeaderChars + 1] = static_cast<uint8_t>(h.chars[1]);
    put(p + hdr::TrCode, static_cast<uint16_t>(trCode), 2);
    put(p + hdr::HeaderCode, h.headerCode, 2);
    // A messageLength of 0 is replaced by the real header plus body length. Any other value is
    // sent as given, so a message can claim a wrong length.
    put(p + hdr::MessageLength, h.messageLength ? h.messageLength : tk::kHeaderSize + body.size(),
        2);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// 32-bit fields move by seed * 1000 and 16-bit fields by seed, so they stay in range. For seed 2:
// token 40002, bookType -3, lastTradedPrice 125450. Depth levels 0-4 step down from 123400 and
// levels 5-9 up from 123525. Flags alternate in sign (k = 3 gives -3).
MbpRecord MbpRecord::sample(int seed) {
    MbpRecord r;
    const int32_t s = seed * 1000;
    r.token = 40000 + seed;
    r.bookType = static_cast<int16_t>(-1 - seed);
    r.tradingStatus = static_cast<int16_t>(2 + seed);
    r.volumeTradedToday = 7000000 + s;
    r.lastTradedPrice = 123450 + s;
    r.indicator = seed % 2 ? '+' : '-';
    r.auxLong1 = -11 - s;
    r.lastTradeQuantity = 75 + seed;
    r.auxLong2 = 0x12345678 + seed;
    r.auxLong3 = -33 - s;
    r.auxShort1 = static_cast<int16_t>(-101 - seed);
    r.auxShort2 = static_cast<int16_t>(102 + seed);
    r.auxShort3 = static_cast<int16_t>(-103 - seed);
    r.auxLong4 = 44 + s;
    r.auxLong5 = -55 - s;
    r.auxLong6 = 66 + s;
    r.auxLong7 = -77 - s;
    for (int k = 0; k < 10; ++k) {
        r.depth[k].quantity = 100 * (k + 1) + s;
        r.depth[k].price = (k < 5 ? 123400 - 5 * k : 123500 + 5 * k) + s;
        r.depth[k].orders = static_cast<int16_t>(k + 1 + seed);
        r.depth[k].flag = static_cast<int16_t>(k % 2 ? -k : k);
    }
    r.auxShort4 = static_cast<int16_t>(-404 - seed);
    r.auxShort5 = static_cast<int16_t>(505 + seed);
    r.totalBuyQuantity = 100.0 + seed;
    r.totalSellQuantity = 2.5e7 + seed;
    r.auxShort6 = 606;
    r.closingPrice = 120000 + s;
    r.openPrice = 121000 + s;
    r.highPrice = 125000 + s;
    r.lowPrice = -119000 - s;
    return r;
}

Bytes MbpRecord::bytes(bool cm) const {
    namespace fld = tk::fld;
    // The CM layout also gives the short token that RecordBytes::token writes.
    RecordBytes w{cm ? tk::kCmLayout : tk::kFoLayout};
    w.token(token);
    w.field(fld::BookType, bookType);
    w.field(fld::TradingStatus, tradingStatus);
    w.field(fld::VolumeTradedToday, volumeTradedToday);
    w.field(fld::LastTradedPrice, lastTradedPrice);
    w.field(fld::Indicator, static_cast<uint8_t>(indicator));
    // An unmarked record leaves this byte at its initial zero.
    if (marked) w.field(kAfterIndicator, 0xEE);
    w.field(fld::AuxLong1, auxLong1);
    w.field(fld::LastTradeQuantity, lastTradeQuantity);
    w.field(fld::AuxLong2, auxLong2);
    w.field(fld::AuxLong3, auxLong3);
    w.field(fld::AuxShort1, auxShort1);
    w.field(fld::AuxShort2, auxShort2);
    w.field(fld::AuxShort3, auxShort3);
    w.field(fld::AuxLong4, auxLong4);
    w.field(fld::AuxLong5, auxLong5);
    w.field(fld::AuxLong6, auxLong6);
    w.field(fld::AuxLong7, auxLong7);
    for (int k = 0; k < 10; ++k) {
        w.field(fld::depthQuantity(k), depth[k].quantity);
        w.field(fld::depthPrice(k), depth[k].price);
        w.field(fld::depthOrders(k), depth[k].orders);
        w.field(fld::depthFlag(k), depth[k].flag);
    }
    w.field(fld::AuxShort4, auxShort4);
    w.field(fld::AuxShort5, auxShort5);
    w.real(fld::TotalBuyQuantity, totalBuyQuantity);
    w.real(fld::TotalSellQuantity, totalSellQuantity);
    w.field(kAuxShort6, auxShort6);
    w.field(fld::ClosingPrice, closingPrice);
    w.field(fld::OpenPrice, openPrice);
    w.field(fld::HighPrice, highPrice);
    w.field(fld::LowPrice, lowPrice);
    return std::move(w.bytes);
}

// body() passes `cm` on to each record's bytes().
Bytes mbpBody(const std::vector<MbpRecord>& records, bool cm) { return body(records, cm); }

Bytes mbpMessage(const std::vector<MbpRecord>& records, bool cm, int16_t trCode,
                 const Header& header) {
    return message(trCode, mbpBody(records, cm), header);
}

TickerRecord TickerRecord::sample(int seed) {
    TickerRecord r;
    r.token = 50000 + seed;
    r.marketType = static_cast<uint16_t>(1 + seed % 4);
    r.fillPrice = 98765 + 100 * seed;
    r.fillVolume = 25 * (seed + 1);
    r.openInterest = -1000 - seed;
    r.dayHiOI = 2000000 + seed;
    r.dayLoOI = 1000000 - seed;
    return r;
}

Bytes TickerRecord::bytes(bool cm) const {
    namespace tick = tk::tick;
    RecordBytes w{cm ? tk::kCmTickerLayout : tk::kFoTickerLayout};
    w.token(token);
    w.field(tick::MarketType, marketType);
    w.field(tick::FillPrice, fillPrice);
    w.field(tick::FillVolume, fillVolume);
    // CM's CmExtraValue lies where F&O's OpenInterest does; the day's
    // bounds are F&O's alone.
    w.field(tick::OpenInterest, openInterest);
    // Only the F&O layout carries the day's bounds, so for CM dayHiOI and dayLoOI are ignored.
    if (!cm) {
        w.field(tick::DayHiOI, dayHiOI);
        w.field(tick::DayLoOI, dayLoOI);
    }
    return std::move(w.bytes);
}

Bytes tickerMessage(const std::vector<TickerRecord>& records, bool cm, int16_t trCode,
                    const Header& header) {
    return message(trCode, body(records, cm), header);
}

Bytes SpotRecord::bytes() const {
    RecordBytes w{tk::kSpotLayout};
    // At most kNameBytes are copied, and a shorter name leaves the rest zero.
    std::memcpy(w.bytes.data(), name.data(), std::min(name.size(), tk::spot::kNameBytes));
    w.field(tk::spot::Price, price);
    // Marking begins right behind the price.
    if (marked) w.mark(end(tk::spot::Price));
    return std::move(w.bytes);
}

Bytes spotMessage(const std::vector<SpotRecord>& records, int16_t trCode, const Header& header) {
    return message(trCode, body(records), header);
}

Bytes lzo1z(const Bytes& data) {
    // The function-local static runs lzo_init once, and C++ makes that initialisation thread-safe.
    // A failed init makes every call throw.
    static const bool ready = lzo_init() == LZO_E_OK;
    if (!ready) throw std::runtime_error("lzo_init");
    // The output gets headroom above the input size, since data that does not compress grows
    // slightly.
    Bytes out(data.size() + data.size() / 16 + 64 + 3);
    // The compressor's work memory, large and needing no clearing: one per
    // thread (fuzz targets compress for every input).
    thread_local Bytes work(LZO1Z_999_MEM_COMPRESS);
    lzo_uint outLen = out.size();
    // outLen goes in as the buffer's capacity and comes back as the compressed length.
    if (lzo1z_999_compress(data.data(), data.size(), out.data(), &outLen, work.data()) != LZO_E_OK)
        throw std::runtime_error("lzo1z_999_compress");
    out.resize(outLen);
    return out;
}

PacketBuilder& PacketBuilder::compressed(const Bytes& decompressed) {
    const Bytes c = lzo1z(decompressed);
    // The length field is the compressed size cut to 16 bits.
    return rawBlock(static_cast<uint16_t>(c.size()), c);
}

PacketBuilder& PacketBuilder::rawBlock(uint16_t lengthField, const Bytes& data) {
    // Every block, including empty and uncompressed ones, adds one to the count that build() uses
    // by default.
    putBe16(body_, lengthField);
    body_.insert(body_.end(), data.begin(), data.end());
    ++blocks_;
    return *this;
}

PacketBuilder& PacketBuilder::empty() { return rawBlock(0, {}); }

// An uncompressed block shares the 0 length field with an empty one; here the message bytes follow
// it.
PacketBuilder& PacketBuilder::uncompressed(const Bytes& message) { return rawBlock(0, message); }

PacketBuilder& PacketBuilder::trailer(const Bytes& bytes) {
    // Trailer bytes do not count as a block.
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes PacketBuilder::build() const {
    // p is kFirstBlock zero bytes, with the tag at byte 0 and the count at kBlockCount; the bytes
    // between stay zero.
    Bytes p(tk::kFirstBlock, 0);
    p[0] = static_cast<uint8_t>(tag_);
    // A count set by blockCount() replaces the real one, so a packet can claim blocks it does not
    // carry.
    put(p.data() + tk::kBlockCount, static_cast<uint16_t>(countSet_ ? count_ : blocks_), 2);
    p.insert(p.end(), body_.begin(), body_.end());
    return p;
}

}  // namespace tk::synth
