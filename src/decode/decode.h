// The typed decoding interface: the records of one broadcast packet as
// values, read by the same walk and layouts as the exports, with no console
// lines and no caller tables. For the command-line tool and bindings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tk::decode {

// Which record layout market-by-price and ticker messages are read with; the
// message does not say.
enum class Layout : uint8_t { FO, CM };

struct Depth {
    int32_t quantity, price;
    int16_t orders, flag;
};

// A market-by-price record (7208). The CM token is widened without sign.
struct MbpRecord {
    int32_t token;
    int16_t bookType, tradingStatus;
    int32_t volumeTradedToday, lastTradedPrice, lastTradeQuantity;
    char indicator;
    Depth depth[10];  // 0-4 buy side, 5-9 sell side, best first
    double totalBuyQuantity, totalSellQuantity;
    int32_t closingPrice, openPrice, highPrice, lowPrice;

    const Depth& bestBuy() const { return depth[0]; }
    const Depth& bestSell() const { return depth[5]; }
};

// A ticker record (7202). In the CM layout openInterest holds CmExtraValue
// and the day's open-interest bounds are 0.
struct TickerRecord {
    int32_t token;
    uint16_t marketType;
    int32_t fillPrice, fillVolume, openInterest, dayHiOI, dayLoOI;
};

// A spot-price record (7207, carried uncompressed): the name as sent (at
// most 22 characters) and the price.
struct SpotRecord {
    char name[23];
    int32_t price;
};

// One message of the packet: its code, whether its block was compressed,
// and its size from the 8-byte prefix on (for an uncompressed one, the
// bytes from it to the end of the packet).
struct MessageInfo {
    int32_t trCode;
    bool compressed;
    size_t size;
};

// Receives what one packet holds, in packet order.
class Sink {
public:
    virtual void message(const MessageInfo&) {}
    virtual void mbp(const MessageInfo&, const MbpRecord&) {}
    virtual void ticker(const MessageInfo&, const TickerRecord&) {}
    virtual void spot(const MessageInfo&, const SpotRecord&) {}

protected:
    ~Sink() = default;
};

// What the decoder noticed about a packet that is not well formed.
struct Faults {
    int blocksBeyondPacket = 0;   // a block reaching past the packet's end
    int badStreams = 0;           // a block that did not decompress cleanly
    int shortMessages = 0;        // a message too short for its header
    int recordsMissing = 0;       // records announced but not in the message
    // A compressed market-by-price or ticker message holding bytes past its
    // records: what F&O records read as CM leave, but also a message padded
    // by its sender, so it does not make the packet malformed.
    int extraBytes = 0;
    bool any() const { return blocksBeyondPacket || badStreams || shortMessages || recordsMissing; }
};

// The decoder's own scratch buffer, for the decompressed blocks of a packet.
struct Scratch {
    uint8_t bytes[32767];
};

// Decodes the `size` bytes of one packet: its compressed blocks (7208
// market-by-price and 7202 ticker messages in `layout`; every message
// reported) and its first uncompressed block (7207 spot prices). Reads no
// byte at or beyond `size`.
Faults decodePacket(const uint8_t* packet, size_t size, Layout layout, Sink& sink,
                    Scratch& scratch);

}  // namespace tk::decode
