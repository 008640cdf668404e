// The packet encoder: broadcast packets built from records. Messages (prefix,
// broadcast header, body), the market-by-price records in both layouts, the
// ticker and spot-price records, LZO1Z-compressed blocks, empty and
// uncompressed ones. Every field is written at its offset in wire/layout.h.
// The tests, benchmarks and fuzz seeds build their packets with it, and so
// does the tool's sample (synth/sample.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tk::synth {

using Bytes = std::vector<uint8_t>;

void putBe16(Bytes& b, uint16_t v);
void putBe32(Bytes& b, uint32_t v);
void putBeDouble(Bytes& b, double v);

// The broadcast header's fields; TrCode is given per message.
struct Header {
    char start[2] = {'H', 'S'};
    int32_t headerLong = 123456;
    char chars[2] = {'C', 'H'};
    uint16_t headerCode = 4321;
    uint16_t messageLength = 0;  // 0: the real length of header and body
    // The prefix and the header bytes no reader looks at: marked, so that a
    // reader straying into them shows, or zero, as the tool's sample sends.
    bool marked = true;
};

// A message: the 8-byte prefix, the 40-byte header with `trCode`, then `body`.
Bytes message(int16_t trCode, const Bytes& body, const Header& header = {});

struct DepthEntry {
    int32_t quantity = 0;
    int32_t price = 0;
    int16_t orders = 0;
    int16_t flag = 0;
};

// One market-by-price record, values in host order.
struct MbpRecord {
    int32_t token = 0;  // the CM layout sends its low 16 bits
    int16_t bookType = 0, tradingStatus = 0;
    int32_t volumeTradedToday = 0, lastTradedPrice = 0;
    char indicator = ' ';
    int32_t auxLong1 = 0, lastTradeQuantity = 0, auxLong2 = 0, auxLong3 = 0;
    int16_t auxShort1 = 0, auxShort2 = 0, auxShort3 = 0;
    int32_t auxLong4 = 0, auxLong5 = 0, auxLong6 = 0, auxLong7 = 0;
    DepthEntry depth[10];
    int16_t auxShort4 = 0, auxShort5 = 0;
    double totalBuyQuantity = 0, totalSellQuantity = 0;
    int16_t auxShort6 = 0;
    int32_t closingPrice = 0, openPrice = 0, highPrice = 0, lowPrice = 0;
    // The byte behind the indicator, which no reader looks at: marked or zero.
    bool marked = true;

    // Every field distinct and derived from `seed`, negatives included.
    static MbpRecord sample(int seed);
    Bytes bytes(bool cmLayout) const;
};

// A 7208 body: record count, then the records.
Bytes mbpBody(const std::vector<MbpRecord>& records, bool cmLayout);
// A whole 7208 message.
Bytes mbpMessage(const std::vector<MbpRecord>& records, bool cmLayout,
                 int16_t trCode = 7208, const Header& header = {});

// One ticker record (7202), values in host order. The F&O form is 26 bytes:
// Token (4), MarketType, FillPrice, FillVolume, OpenInterest, DayHiOI,
// DayLoOI; the CM form 16 bytes: Token (2), MarketType, FillPrice,
// FillVolume, CmExtraValue (carried in openInterest here).
struct TickerRecord {
    int32_t token = 0;
    uint16_t marketType = 0;
    int32_t fillPrice = 0, fillVolume = 0, openInterest = 0, dayHiOI = 0, dayLoOI = 0;

    static TickerRecord sample(int seed);
    Bytes bytes(bool cmLayout) const;
};

// A 7202 message: record count, then the records.
Bytes tickerMessage(const std::vector<TickerRecord>& records, bool cmLayout,
                    int16_t trCode = 7202, const Header& header = {});

// One spot-price record (7207): the name zero filled to its 22 bytes (a
// longer one cut there), the price, and 46 bytes the library does not read.
struct SpotRecord {
    std::string name;
    int32_t price = 0;
    // The bytes behind the price: marked or zero.
    bool marked = true;
    Bytes bytes() const;
};

// A 7207 message, carried uncompressed in the packet.
Bytes spotMessage(const std::vector<SpotRecord>& records, int16_t trCode = 7207,
                  const Header& header = {});

// LZO1Z stream of `data`, from liblzo2's compressor.
Bytes lzo1z(const Bytes& data);

// One packet: a tag, the block count, then the blocks in the order added.
class PacketBuilder {
public:
    PacketBuilder& tag(char t) { tag_ = t; return *this; }
    // Block count field; default: the number of blocks added.
    PacketBuilder& blockCount(int16_t n) { count_ = n; countSet_ = true; return *this; }
    // A block holding `decompressed` as LZO1Z data.
    PacketBuilder& compressed(const Bytes& decompressed);
    // A block with this length field and these data bytes, as given.
    PacketBuilder& rawBlock(uint16_t lengthField, const Bytes& data);
    // A block whose length is 0, with no data.
    PacketBuilder& empty();
    // An uncompressed block: a 0 length field, then the message itself.
    // Nothing behind it can be found by a reader.
    PacketBuilder& uncompressed(const Bytes& message);
    // Bytes appended after the blocks.
    PacketBuilder& trailer(const Bytes& bytes);
    Bytes build() const;

private:
    char tag_ = '2';
    int16_t count_ = 0;
    bool countSet_ = false;
    int blocks_ = 0;
    Bytes body_;
};

}  // namespace tk::synth
