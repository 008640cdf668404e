#include "synth/packet_builder.h"

#include <lzo/lzo1z.h>

#include <cstring>
#include <stdexcept>

namespace tk::synth {

void putBe16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void putBe32(Bytes& b, uint32_t v) {
    putBe16(b, static_cast<uint16_t>(v >> 16));
    putBe16(b, static_cast<uint16_t>(v));
}

void putBeDouble(Bytes& b, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putBe32(b, static_cast<uint32_t>(bits >> 32));
    putBe32(b, static_cast<uint32_t>(bits));
}

Bytes message(int16_t trCode, const Bytes& body, const Header& h) {
    Bytes m = {'P', 'R', 'E', 'F', 'I', 'X', '0', '1'};
    m.push_back(static_cast<uint8_t>(h.start[0]));
    m.push_back(static_cast<uint8_t>(h.start[1]));
    putBe16(m, 0xBEEF);
    putBe32(m, static_cast<uint32_t>(h.headerLong));
    m.push_back(static_cast<uint8_t>(h.chars[0]));
    m.push_back(static_cast<uint8_t>(h.chars[1]));
    putBe16(m, static_cast<uint16_t>(trCode));
    putBe16(m, h.headerCode);
    for (int i = 0; i < 24; ++i) m.push_back(static_cast<uint8_t>(0xA0 + i));
    putBe16(m, h.messageLength ? h.messageLength : static_cast<uint16_t>(40 + body.size()));
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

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
    Bytes b;
    if (cm) putBe16(b, static_cast<uint16_t>(token));
    else putBe32(b, static_cast<uint32_t>(token));
    putBe16(b, static_cast<uint16_t>(bookType));
    putBe16(b, static_cast<uint16_t>(tradingStatus));
    putBe32(b, static_cast<uint32_t>(volumeTradedToday));
    putBe32(b, static_cast<uint32_t>(lastTradedPrice));
    b.push_back(static_cast<uint8_t>(indicator));
    b.push_back(0xEE);
    for (int32_t v : {auxLong1, lastTradeQuantity, auxLong2, auxLong3})
        putBe32(b, static_cast<uint32_t>(v));
    for (int16_t v : {auxShort1, auxShort2, auxShort3}) putBe16(b, static_cast<uint16_t>(v));
    for (int32_t v : {auxLong4, auxLong5, auxLong6, auxLong7}) putBe32(b, static_cast<uint32_t>(v));
    for (const DepthEntry& d : depth) {
        putBe32(b, static_cast<uint32_t>(d.quantity));
        putBe32(b, static_cast<uint32_t>(d.price));
        putBe16(b, static_cast<uint16_t>(d.orders));
        putBe16(b, static_cast<uint16_t>(d.flag));
    }
    putBe16(b, static_cast<uint16_t>(auxShort4));
    putBe16(b, static_cast<uint16_t>(auxShort5));
    putBeDouble(b, totalBuyQuantity);
    putBeDouble(b, totalSellQuantity);
    putBe16(b, static_cast<uint16_t>(auxShort6));
    for (int32_t v : {closingPrice, openPrice, highPrice, lowPrice})
        putBe32(b, static_cast<uint32_t>(v));
    if (b.size() != (cm ? 212u : 214u)) throw std::logic_error("record size");
    return b;
}

Bytes mbpBody(const std::vector<MbpRecord>& records, bool cm) {
    Bytes b;
    putBe16(b, static_cast<uint16_t>(records.size()));
    for (const MbpRecord& r : records) {
        Bytes rb = r.bytes(cm);
        b.insert(b.end(), rb.begin(), rb.end());
    }
    return b;
}

Bytes mbpMessage(const std::vector<MbpRecord>& records, bool cm, int16_t trCode) {
    return message(trCode, mbpBody(records, cm));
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
    Bytes b;
    if (cm) putBe16(b, static_cast<uint16_t>(token));
    else putBe32(b, static_cast<uint32_t>(token));
    putBe16(b, marketType);
    putBe32(b, static_cast<uint32_t>(fillPrice));
    putBe32(b, static_cast<uint32_t>(fillVolume));
    putBe32(b, static_cast<uint32_t>(openInterest));
    if (!cm) {
        putBe32(b, static_cast<uint32_t>(dayHiOI));
        putBe32(b, static_cast<uint32_t>(dayLoOI));
    }
    if (b.size() != (cm ? 16u : 26u)) throw std::logic_error("ticker record size");
    return b;
}

Bytes tickerMessage(const std::vector<TickerRecord>& records, bool cm, int16_t trCode) {
    Bytes body;
    putBe16(body, static_cast<uint16_t>(records.size()));
    for (const TickerRecord& r : records) {
        Bytes rb = r.bytes(cm);
        body.insert(body.end(), rb.begin(), rb.end());
    }
    return message(trCode, body);
}

Bytes SpotRecord::bytes() const {
    Bytes b(name.begin(), name.end());
    b.resize(22, 0);
    putBe32(b, static_cast<uint32_t>(price));
    for (int i = 0; i < 46; ++i) b.push_back(static_cast<uint8_t>(0x40 + i));
    if (b.size() != 72u) throw std::logic_error("spot record size");
    return b;
}

Bytes spotMessage(const std::vector<SpotRecord>& records, int16_t trCode) {
    Bytes body;
    putBe16(body, static_cast<uint16_t>(records.size()));
    for (const SpotRecord& r : records) {
        Bytes rb = r.bytes();
        body.insert(body.end(), rb.begin(), rb.end());
    }
    return message(trCode, body);
}

Bytes lzo1z(const Bytes& data) {
    static bool ready = lzo_init() == LZO_E_OK;
    if (!ready) throw std::runtime_error("lzo_init");
    Bytes out(data.size() + data.size() / 16 + 64 + 3);
    // The compressor's work memory, large and needing no clearing: one per
    // thread (fuzz targets compress for every input).
    thread_local Bytes work(LZO1Z_999_MEM_COMPRESS);
    lzo_uint outLen = out.size();
    if (lzo1z_999_compress(data.data(), data.size(), out.data(), &outLen, work.data()) != LZO_E_OK)
        throw std::runtime_error("lzo1z_999_compress");
    out.resize(outLen);
    return out;
}

PacketBuilder& PacketBuilder::compressed(const Bytes& decompressed) {
    Bytes c = lzo1z(decompressed);
    return rawBlock(static_cast<uint16_t>(c.size()), c);
}

PacketBuilder& PacketBuilder::rawBlock(uint16_t lengthField, const Bytes& data) {
    putBe16(body_, lengthField);
    body_.insert(body_.end(), data.begin(), data.end());
    ++blocks_;
    return *this;
}

PacketBuilder& PacketBuilder::empty() { return rawBlock(0, {}); }

PacketBuilder& PacketBuilder::uncompressed(const Bytes& message) { return rawBlock(0, message); }

PacketBuilder& PacketBuilder::trailer(const Bytes& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes PacketBuilder::build() const {
    Bytes p = {static_cast<uint8_t>(tag_), 0x00};
    putBe16(p, static_cast<uint16_t>(countSet_ ? count_ : blocks_));
    p.insert(p.end(), body_.begin(), body_.end());
    return p;
}

}  // namespace tk::synth
