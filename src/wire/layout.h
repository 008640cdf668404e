// Byte layouts of a decompressed broadcast message: message prefix,
// broadcast header, the market-by-price record and the ticker record, each
// in its two layouts.
// Field offsets live here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/wire.h"

namespace tk {

// Broadcast packet: a tag byte, a byte not read, the block count (signed
// 16 bits), then the blocks.
constexpr size_t kBlockCount = 2;
constexpr size_t kFirstBlock = 4;

inline int32_t blockCount(const uint8_t* packet) { return be16s(packet + kBlockCount); }

// Decompressed block: 8-byte prefix (never read), 40-byte broadcast header,
// then the body.
constexpr size_t kPrefixSize = 8;
constexpr size_t kHeaderSize = 40;
constexpr size_t kHeaderEnd = kPrefixSize + kHeaderSize;

// Broadcast header fields, offsets from the start of the header.
namespace hdr {
constexpr size_t HeaderStart = 0;    // two characters
constexpr size_t HeaderLong = 4;     // 32-bit
constexpr size_t HeaderChars = 8;    // two characters
constexpr size_t TrCode = 10;        // 16-bit signed
constexpr size_t HeaderCode = 12;    // 16-bit unsigned
constexpr size_t MessageLength = 38; // 16-bit unsigned
}  // namespace hdr

// Market-by-price and ticker bodies: record count right behind the header,
// then the records.
constexpr size_t kNoOfRecords = kHeaderSize;            // header offset 40
constexpr size_t kFirstRecord = kHeaderSize + 2;        // header offset 42

// One MBP record field, named by its offset in the F&O layout. In the CM
// layout the token is 2 bytes, so every later field lies 2 bytes earlier.
struct Field {
    uint8_t fo;     // F&O offset
    uint8_t width;  // 1, 2, 4 or 8 bytes (the token's own width is per layout)
};

namespace fld {
constexpr Field Token{0, 4};
constexpr Field BookType{4, 2};
constexpr Field TradingStatus{6, 2};
constexpr Field VolumeTradedToday{8, 4};
constexpr Field LastTradedPrice{12, 4};
constexpr Field Indicator{16, 1};
constexpr Field AuxLong1{18, 4};
constexpr Field LastTradeQuantity{22, 4};
constexpr Field AuxLong2{26, 4};
constexpr Field AuxLong3{30, 4};
constexpr Field AuxShort1{34, 2};
constexpr Field AuxShort2{36, 2};
constexpr Field AuxShort3{38, 2};
constexpr Field AuxLong4{40, 4};
constexpr Field AuxLong5{44, 4};
constexpr Field AuxLong6{48, 4};
constexpr Field AuxLong7{52, 4};
constexpr uint8_t kDepth = 56;  // ten entries of 12 bytes
constexpr uint8_t kDepthEntry = 12;
constexpr Field AuxShort4{176, 2};
constexpr Field AuxShort5{178, 2};
constexpr Field TotalBuyQuantity{180, 8};
constexpr Field TotalSellQuantity{188, 8};
constexpr Field ClosingPrice{198, 4};
constexpr Field OpenPrice{202, 4};
constexpr Field HighPrice{206, 4};
constexpr Field LowPrice{210, 4};
// Depth entry k: Quantity (4), Price (4), NumberOfOrders (2), EntryFlag (2).
constexpr Field depthQuantity(int k) { return {uint8_t(kDepth + kDepthEntry * k), 4}; }
constexpr Field depthPrice(int k) { return {uint8_t(kDepth + kDepthEntry * k + 4), 4}; }
constexpr Field depthOrders(int k) { return {uint8_t(kDepth + kDepthEntry * k + 8), 2}; }
constexpr Field depthFlag(int k) { return {uint8_t(kDepth + kDepthEntry * k + 10), 2}; }
}  // namespace fld

// The two record layouts a reader chooses between.
struct RecordLayout {
    uint16_t size;     // 214 or 212
    uint8_t shift;     // 0 or 2: how much earlier fields after the token lie
    bool shortToken;   // CM: 16-bit token, widened without sign

    constexpr size_t offset(Field f) const { return f.fo == 0 ? 0 : f.fo - shift; }
};

constexpr RecordLayout kFoLayout{214, 0, false};
constexpr RecordLayout kCmLayout{212, 2, true};

// Ticker record (7202), named by its offset in the F&O form (26 bytes). The
// CM form (16 bytes) has a 2-byte token and ends with CmExtraValue where the
// F&O form has OpenInterest.
namespace tick {
constexpr Field Token{0, 4};
constexpr Field MarketType{4, 2};  // unsigned
constexpr Field FillPrice{6, 4};
constexpr Field FillVolume{10, 4};
constexpr Field OpenInterest{14, 4};
constexpr Field CmExtraValue = OpenInterest;
constexpr Field DayHiOI{18, 4};
constexpr Field DayLoOI{22, 4};
}  // namespace tick

constexpr RecordLayout kFoTickerLayout{26, 0, false};
constexpr RecordLayout kCmTickerLayout{16, 2, true};

// Spot-price record (7207), 72 bytes: a zero-terminated name of at most 22
// bytes, the price, and 46 bytes the library does not read.
namespace spot {
constexpr size_t kNameBytes = 22;
constexpr Field Price{22, 4};
}  // namespace spot

constexpr RecordLayout kSpotLayout{72, 0, false};

// A view of one record known to lie wholly inside its block.
struct Record {
    const uint8_t* p;
    RecordLayout layout;

    int32_t token() const {
        return layout.shortToken ? int32_t{be16(p)} : be32s(p);
    }
    int32_t i32(Field f) const { return be32s(p + layout.offset(f)); }
    int16_t i16(Field f) const { return be16s(p + layout.offset(f)); }
    uint16_t u16(Field f) const { return be16(p + layout.offset(f)); }
    uint8_t byte(Field f) const { return p[layout.offset(f)]; }
    double f64(Field f) const { return beDouble(p + layout.offset(f)); }
    // Any field as the 32-bit value a column table stores.
    int32_t value(Field f) const {
        if (f.fo == 0) return token();
        switch (f.width) {
            case 1: return byte(f);
            case 2: return i16(f);
            default: return i32(f);
        }
    }
};

}  // namespace tk
