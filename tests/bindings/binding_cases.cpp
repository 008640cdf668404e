// Writes the cases a language binding's test runs: packets built as the C++
// tests build them, a list of calls of the binding's typed wrappers
// (calls.txt: "<call> <packet or -> <argument>" a line) and what each call
// must give (expected.txt), stated from the fields the packets were built
// from, never from the library. The binding's test makes the calls and
// prints its typed rows in the same form; the two texts must be equal byte
// for byte.
//
// Form: per call a line "<call> <packet> <argument>: <result>", where the
// result is "<n> rows" (then one line per row, two blanks in front),
// "Size=<s>, <n> rows" for a TKTABLE (rows as before), "none", or a value.
// A row is "Field=value ..." in the wrapper's field order; an array
// "[a, b]"; a byte array lower-case hex.
//
// Usage: tickora_binding_cases <output directory>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "exports/net/receiver_expect.h"
#include "support/encoder.h"
#include "tickora/tickora.h"

namespace {

using test_support::Bytes;
using test_support::MbpRecord;
using test_support::TickerRecord;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Joins the pairs as "name=value" with one blank between them and none in front, so
// {{"Token","5"},{"Ltp","7"}} gives "Token=5 Ltp=7" and an empty list gives an empty string.
std::string row(const Fields& fields) {
    std::string s;
    for (const auto& f : fields) s += (s.empty() ? "" : " ") + f.first + "=" + f.second;
    return s;
}

// Items are separated by a comma and a blank inside brackets, so {"a","b"} gives "[a, b]" and no
// items give "[]".
std::string list(const std::vector<std::string>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i];
    return s + "]";
}

// Each byte becomes two lower-case hex digits, so the bytes 0x0a 0xff give "0aff". The buffer
// holds three chars so that snprintf has room for its terminator.
std::string hex(const Bytes& b) {
    std::string s;
    char two[3];
    for (uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02x", v);
        s += two;
    }
    return s;
}

// Every number in both texts goes through std::to_string, so it is written in decimal with no
// padding.
template <typename T>
std::string n(T v) {
    return std::to_string(v);
}

// ---- Rows stated from record fields ------------------------------------------

int32_t token(const MbpRecord& r, bool cm) { return cm ? int32_t{uint16_t(r.token)} : r.token; }
// The indicator byte is widened without sign, so a byte sent as -1 is expected as 255.
// decodedMbpRow instead widens it with sign and expects -1.
std::string indicator(const MbpRecord& r) { return n(unsigned(uint8_t(r.indicator))); }

using RowOf = std::string (*)(const MbpRecord&, bool cm);

// The row builders below state what a wrapper must give, in the wrapper's field order. cm picks
// the token's width: 0x8001 is expected as 32769 either way, since the CM value is the 16-bit
// token widened without sign and the F&O value is the full 32-bit token.
std::string ltpRow(const MbpRecord& r, bool cm) {
    return row({{"Token", n(token(r, cm))}, {"LastTradedPrice", n(r.lastTradedPrice)}});
}
std::string ltpLtqVttRow(const MbpRecord& r, bool cm) {
    return row({{"Token", n(token(r, cm))}, {"LastTradedPrice", n(r.lastTradedPrice)},
                {"LastTradeQuantity", n(r.lastTradeQuantity)}, {"VolumeTradedToday", n(r.volumeTradedToday)}});
}
// The best buy is depth entry 0 and the best sell is depth entry 5, the first entry of the second
// five of the ten.
std::string buySellRow(const MbpRecord& r, bool cm) {
    return row({{"Token", n(token(r, cm))}, {"LastTradedPrice", n(r.lastTradedPrice)},
                {"BestBuyPrice", n(r.depth[0].price)}, {"BestSellPrice", n(r.depth[5].price)},
                {"BestBuyQuantity", n(r.depth[0].quantity)}, {"BestSellQuantity", n(r.depth[5].quantity)}});
}
// Same as the F&O buy/sell row, except that ClosingPrice takes the place of the two best
// quantities.
std::string buySellEqRow(const MbpRecord& r, bool cm) {
    return row({{"Token", n(token(r, cm))}, {"LastTradedPrice", n(r.lastTradedPrice)},
                {"BestBuyPrice", n(r.depth[0].price)}, {"BestSellPrice", n(r.depth[5].price)},
                {"ClosingPrice", n(r.closingPrice)}});
}
// Takes the same two best prices as the buy/sell rows, together with the last trade quantity and
// the day's volume.
std::string ivAnalysisRow(const MbpRecord& r, bool cm) {
    return row({{"Token", n(token(r, cm))}, {"LastTradedPrice", n(r.lastTradedPrice)},
                {"LastTradeQuantity", n(r.lastTradeQuantity)}, {"BestBuyPrice", n(r.depth[0].price)},
                {"BestSellPrice", n(r.depth[5].price)}, {"VolumeTradedToday", n(r.volumeTradedToday)}});
}
// GetMBP reads F&O records and fills AuxLong2; GetMBPEQ reads CM records
// and leaves it, so the wrapper gives 0.
std::string depthRow(const MbpRecord& r, bool cm) {
    // Each depth entry keeps only its quantity and price. The orders and flag fields appear only
    // in the TKTABLE and decoder rows.
    std::vector<std::string> levels;
    for (const auto& d : r.depth) levels.push_back(row({{"Quantity", n(d.quantity)}, {"Price", n(d.price)}}));
    return row({{"Token", n(token(r, cm))}, {"VolumeTradedToday", n(r.volumeTradedToday)},
                {"LastTradedPrice", n(r.lastTradedPrice)}, {"AuxLong1", n(r.auxLong1)},
                {"LastTradeQuantity", n(r.lastTradeQuantity)}, {"AuxLong2", n(cm ? 0 : r.auxLong2)},
                {"ClosingPrice", n(r.closingPrice)}, {"OpenPrice", n(r.openPrice)},
                {"HighPrice", n(r.highPrice)}, {"LowPrice", n(r.lowPrice)}, {"Indicator", indicator(r)},
                {"Depth", list(levels)}});
}
// Holds every record field in record order. TrCode is fixed at 7208 because every TKTABLE row
// comes from a market-by-price message.
std::string tkTableRow(const MbpRecord& r, bool cm) {
    std::vector<std::string> book;
    for (const auto& d : r.depth)
        book.push_back(row({{"Quantity", n(d.quantity)}, {"Price", n(d.price)},
                            {"NumberOfOrders", n(d.orders)}, {"EntryFlag", n(d.flag)}}));
    return row({{"TrCode", "7208"}, {"Token", n(token(r, cm))}, {"BookType", n(r.bookType)},
                {"TradingStatus", n(r.tradingStatus)}, {"VolumeTradedToday", n(r.volumeTradedToday)},
                {"LastTradedPrice", n(r.lastTradedPrice)}, {"Indicator", indicator(r)},
                {"AuxLong1", n(r.auxLong1)}, {"LastTradeQuantity", n(r.lastTradeQuantity)},
                {"AuxLong2", n(r.auxLong2)}, {"AuxLong3", n(r.auxLong3)}, {"AuxShort1", n(r.auxShort1)},
                {"AuxShort2", n(r.auxShort2)}, {"AuxShort3", n(r.auxShort3)}, {"AuxLong4", n(r.auxLong4)},
                {"AuxLong5", n(r.auxLong5)}, {"AuxLong6", n(r.auxLong6)}, {"AuxLong7", n(r.auxLong7)},
                {"Depth", list(book)}, {"AuxShort4", n(r.auxShort4)}, {"AuxShort5", n(r.auxShort5)},
                {"ClosingPrice", n(r.closingPrice)}, {"OpenPrice", n(r.openPrice)},
                {"HighPrice", n(r.highPrice)}, {"LowPrice", n(r.lowPrice)}});
}

// The full F&O ticker row, including OpenInterest and both day open-interest extremes.
std::string tickerRow(const TickerRecord& r) {
    return row({{"Token", n(r.token)}, {"MarketType", n(r.marketType)}, {"FillPrice", n(r.fillPrice)},
                {"FillVolume", n(r.fillVolume)}, {"OpenInterest", n(r.openInterest)},
                {"DayHiOI", n(r.dayHiOI)}, {"DayLoOI", n(r.dayLoOI)}});
}
// The CM form is 16 bytes, so it ends at the field the F&O form calls OpenInterest. That value is
// expected under the name CmExtraValue, and the token is cut to 16 bits without sign.
std::string tickerRowCm(const TickerRecord& r) {
    return row({{"Token", n(uint16_t(r.token))}, {"MarketType", n(r.marketType)},
                {"FillPrice", n(r.fillPrice)}, {"FillVolume", n(r.fillVolume)},
                {"CmExtraValue", n(r.openInterest)}});
}

// The decoding library's records of packet 7 at 1234 microseconds.
std::string decodedMbpRow(const MbpRecord& r, bool cm) {
    // Unlike the wrapper rows, decoder depth entries keep all four fields of each level.
    std::vector<std::string> depth;
    for (const auto& d : r.depth)
        depth.push_back(row({{"Quantity", n(d.quantity)}, {"Price", n(d.price)}, {"Orders", n(d.orders)},
                             {"Flag", n(d.flag)}}));
    // The total quantities are doubles. %.15g writes up to 15 significant digits and drops a
    // trailing ".0", so 1500.0 is expected as "1500".
    char totals[2][32];
    std::snprintf(totals[0], sizeof totals[0], "%.15g", r.totalBuyQuantity);
    std::snprintf(totals[1], sizeof totals[1], "%.15g", r.totalSellQuantity);
    return row({{"Packet", "7"}, {"TimeUs", "1234"}, {"Token", n(token(r, cm))}, {"BookType", n(r.bookType)},
                {"TradingStatus", n(r.tradingStatus)}, {"Volume", n(r.volumeTradedToday)},
                {"Ltp", n(r.lastTradedPrice)}, {"Ltq", n(r.lastTradeQuantity)}, {"Close", n(r.closingPrice)},
                {"Open", n(r.openPrice)}, {"High", n(r.highPrice)}, {"Low", n(r.lowPrice)},
                {"Indicator", n(int(int8_t(r.indicator)))}, {"Depth", list(depth)},
                {"TotalBuyQuantity", totals[0]}, {"TotalSellQuantity", totals[1]}});
}
// The CM ticker form has no day open-interest fields, so those are expected as 0. Oi carries the
// value that the CM form holds in its last field.
std::string decodedTickerRow(const TickerRecord& r, bool cm) {
    return row({{"Packet", "7"}, {"TimeUs", "1234"}, {"Token", n(cm ? int32_t{uint16_t(r.token)} : r.token)},
                {"MarketType", n(r.marketType)}, {"FillPrice", n(r.fillPrice)},
                {"FillVolume", n(r.fillVolume)}, {"Oi", n(r.openInterest)},
                {"DayHiOi", n(cm ? 0 : r.dayHiOI)}, {"DayLoOi", n(cm ? 0 : r.dayLoOI)}});
}

// ---- Packets -----------------------------------------------------------------

std::vector<MbpRecord> mbpRecords(int first, int count) {
    // Builds samples numbered first to first+count-1. count must be at least 1, because element 0
    // is written to afterwards.
    std::vector<MbpRecord> v;
    for (int i = 0; i < count; ++i) v.push_back(MbpRecord::sample(first + i));
    v[0].token = 0x8001;  // a CM token with its top bit set, a large F&O one
    return v;
}

// Builds ticker samples numbered first to first+count-1, with no field overridden.
std::vector<TickerRecord> tickerRecords(int first, int count) {
    std::vector<TickerRecord> v;
    for (int i = 0; i < count; ++i) v.push_back(TickerRecord::sample(first + i));
    return v;
}

// Holds one market-by-price packet and what each reader must give for it.
struct MbpPacket {
    std::string name;
    bool cm;
    std::vector<MbpRecord> records;  // the matching ones, in packet order
    // The walk returns the decompressed size of the last block, whatever that block's code, and
    // this value becomes the TKTABLE's Size. Each block is compressed from exactly the message
    // bytes, so the size is the message's length.
    size_t lastBlock;                // decompressed size of the last block
    Bytes bytes;
};

// Per layout: two records; three matching records around a ticker message;
// more records than a table has rows.
std::vector<MbpPacket> mbpPackets(bool cm) {
    const std::string layout = cm ? "cm" : "fo";
    std::vector<MbpPacket> p;
    const auto two = mbpRecords(1, 2);
    const Bytes twoMessage = test_support::mbpMessage(two, cm);
    // One block holding two records. Both the tokens 0x8001 and sample 2 are expected.
    p.push_back({layout + "_two", cm, two, twoMessage.size(), test_support::PacketBuilder().compressed(twoMessage).build()});

    // One record (sample 3) and then two (samples 5 and 6). Each list's first token is overridden,
    // so two matching records carry 0x8001.
    const auto first = mbpRecords(3, 1), second = mbpRecords(5, 2);
    const Bytes last = test_support::mbpMessage(second, cm);
    auto three = first;
    three.insert(three.end(), second.begin(), second.end());
    // The ticker block in the middle must be skipped by every 7208 reader. The packet's last block
    // is the second market-by-price message, so Size is that message's length.
    p.push_back({layout + "_messages", cm, three, last.size(),
                 test_support::PacketBuilder()
                     .compressed(test_support::mbpMessage(first, cm))
                     .compressed(test_support::tickerMessage(tickerRecords(1, 2), cm))
                     .compressed(last)
                     .build()});

    // 33 records: the column readers stop at 30 rows, while the TKTABLE and the decoder give all
    // 33.
    const auto many = mbpRecords(10, 33);
    const Bytes manyMessage = test_support::mbpMessage(many, cm);
    p.push_back({layout + "_many", cm, many, manyMessage.size(), test_support::PacketBuilder().compressed(manyMessage).build()});
    return p;
}

// Holds one ticker packet, along with the last matching message that GetTickerAndMarket shows as
// an image.
struct TickerPacket {
    std::string name;
    bool cm;
    std::vector<TickerRecord> records;  // every matching record
    Bytes lastMessage;                  // the last matching message
    std::vector<TickerRecord> last;     // and its records
    Bytes bytes;
};

std::vector<TickerPacket> tickerPackets(bool cm) {
    const std::string layout = cm ? "cm" : "fo";
    std::vector<TickerPacket> p;
    // One market type has every bit set and one fill price is negative. A wrapper that reads
    // either field with the wrong sign would then print a different number than expected.
    auto a = tickerRecords(1, 3), b = tickerRecords(20, 2);
    b[0].marketType = 0xFFFF;
    b[1].fillPrice = -2;
    const Bytes first = test_support::tickerMessage(a, cm), second = test_support::tickerMessage(b, cm);
    auto all = a;
    all.insert(all.end(), b.begin(), b.end());
    // The market-by-price block between the two ticker blocks must be skipped by every 7202
    // reader.
    p.push_back({layout + "_ticker", cm, all, second, b,
                 test_support::PacketBuilder()
                     .compressed(first)
                     .compressed(test_support::mbpMessage(mbpRecords(1, 1), cm))
                     .compressed(second)
                     .build()});
    // 34 ticker records: the capped readers give 30 rows and the decoders give all 34.
    const auto many = tickerRecords(100, 34);
    const Bytes manyMessage = test_support::tickerMessage(many, cm);
    p.push_back({layout + "_ticker_many", cm, many, manyMessage, many, test_support::PacketBuilder().compressed(manyMessage).build()});
    return p;
}

// The ticker image of a message: its broadcast header with the converted
// fields in host order, then its records.
std::string tickerImage(const Bytes& message, const std::vector<TickerRecord>& records) {
    // Bytes 8 to 47 are the 40-byte broadcast header that follows the 8-byte prefix.
    Bytes header(message.begin() + 8, message.begin() + 48);
    auto swap = [&](size_t at, size_t width) {
        // Reverses width bytes in place, using width/2 swaps.
        for (size_t i = 0; i < width / 2; ++i) std::swap(header[at + i], header[at + width - 1 - i]);
    };
    // Reverses HeaderLong, TrCode, HeaderCode and MessageLength so that reading them little-endian
    // gives the sent value. For TrCode 7202 (0x1C22), the wire bytes 1C 22 become 22 1C, and le16
    // reads them back as 7202.
    swap(4, 4);
    swap(10, 2);
    swap(12, 2);
    swap(38, 2);
    auto le16 = [&](size_t at) { return uint16_t(header[at] | header[at + 1] << 8); };
    auto le32 = [&](size_t at) {
        return int32_t(uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
                       uint32_t(header[at + 3]) << 24);
    };
    // Only the records of the last matching message appear in the image, in F&O row form.
    std::vector<std::string> rows;
    for (const auto& r : records) rows.push_back(tickerRow(r));
    return row({{"Header", hex(header)}, {"HeaderLong", n(le32(4))}, {"TrCode", n(int16_t(le16(10)))},
                {"HeaderCode", n(le16(12))}, {"MessageLength", n(le16(38))}, {"Records", list(rows)}});
}

// Drops every blank, upper-cases the rest and keeps at most 20 characters. So "Alpha 50" becomes
// "ALPHA50" and "beta idx" becomes "BETAIDX".
std::string compactSpotName(const std::string& name) {
    std::string s;
    for (char c : name)
        if (c != ' ' && s.size() < 20) s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ---- Writing -------------------------------------------------------------------

struct Writer {
    std::string dir;
    std::ofstream calls, expected;

    // Writes each packet as "<name>.bin" in the output directory, so a binding finds it by the
    // name in the packet column of calls.txt.
    void packet(const std::string& name, const Bytes& bytes) {
        std::ofstream(dir + "/" + name + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // One call and its result line; rows follow through rows().
    void call(const std::string& name, const std::string& packet, const std::string& argument,
              const std::string& result) {
        // calls.txt gets the call without its result. expected.txt gets the same three words
        // followed by ": " and the result, so both files list the calls in the same order.
        calls << name << ' ' << packet << ' ' << argument << '\n';
        expected << name << ' ' << packet << ' ' << argument << ": " << result << '\n';
    }
    void rows(const std::string& name, const std::string& packet, const std::string& argument,
              const std::vector<std::string>& lines, const std::string& prefix = "") {
        // The result is the row count, behind an optional prefix. For example, "Size=476, " with
        // one row gives "Size=476, 1 rows". Each row follows on its own line, indented by two
        // blanks.
        call(name, packet, argument, prefix + n(lines.size()) + " rows");
        for (const auto& l : lines) expected << "  " << l << '\n';
    }
};

// Keeps at most the first `most` records, passed through f. size_t(-1) keeps every record, and 33
// records with a most of 30 give 30 lines.
template <typename R, typename F>
std::vector<std::string> lines(const std::vector<R>& records, size_t most, F f) {
    std::vector<std::string> out;
    for (size_t i = 0; i < records.size() && i < most; ++i) out.push_back(f(records[i]));
    return out;
}

// The binding makes the calls in file order, so the order of the calls below is the order of its
// printed text.
void write(Writer& w) {
    // Frame.
    w.call("Version", "-", "-", n(TICKORA_VERSION));
    w.call("AddTwoNos", "-", "-123456", "-123456");
    w.call("fntickora", "-", "-", "42");
    w.call("SetPrintDebug", "-", "65536", "0");
    w.call("Ctickora", "-", "-", "assigned to itself");

    // Column readers and the TKTABLE over each market-by-price packet; a
    // filter no message carries gives no rows.
    for (bool cm : {false, true}) {
        // most is the row cap for each reader. The TKTABLE has no cap. A null call name marks a
        // reader that one layout lacks, and the loop skips it.
        const struct {
            const char* call;
            RowOf row;
            size_t most;
        } readers[] = {
            {cm ? "GetLTPEQ" : "GetLTP", ltpRow, 30},
            {cm ? "GetLTP2_cm" : "GetLTP2_fo", ltpRow, 30},
            {cm ? "GetMBPEQ" : "GetMBP", depthRow, 30},
            {cm ? "GetBuySellEQ" : "GetBuySell", cm ? buySellEqRow : buySellRow, 30},
            {cm ? "GetIvAnalysisEQ" : "GetIvAnalysis", ivAnalysisRow, 30},
            {cm ? "GetLtpLtqVtt" : nullptr, ltpLtqVttRow, 30},
            {cm ? "ProcessMBP_CM" : "ProcessMBP", tkTableRow, size_t(-1)},
        };
        // Only the first packet of each layout is also read with filter 7207, which no
        // market-by-price message carries. Since the walk still decompresses every block, a
        // TKTABLE then gives zero rows but still reports the last block's Size.
        bool first = true;
        for (const MbpPacket& p : mbpPackets(cm)) {
            w.packet(p.name, p.bytes);
            for (const auto& r : readers) {
                if (!r.call) continue;
                auto f = [&](const MbpRecord& rec) { return r.row(rec, cm); };
                // The TKTABLE reader is recognised by its row function, and only that reader gets
                // the Size prefix.
                const bool tktable = r.row == tkTableRow;
                w.rows(r.call, p.name, "7208", lines(p.records, r.most, f),
                       tktable ? "Size=" + n(p.lastBlock) + ", " : "");
                if (first)
                    w.rows(r.call, p.name, "7207", {}, tktable ? "Size=" + n(p.lastBlock) + ", " : "");
            }
            // For the decoder, the argument names the record layout rather than a code, and every
            // matching record is expected.
            w.rows("DecodeMbp", p.name, cm ? "cm" : "fo",
                   lines(p.records, size_t(-1), [&](const MbpRecord& rec) { return decodedMbpRow(rec, cm); }));
            first = false;
        }
    }

    // Ticker readers.
    for (bool cm : {false, true}) {
        // Each ticker packet is written once and then read by the decoder and by the layout's
        // wrappers.
        for (const TickerPacket& p : tickerPackets(cm)) {
            w.packet(p.name, p.bytes);
            w.rows("DecodeTicker", p.name, cm ? "cm" : "fo",
                   lines(p.records, size_t(-1), [&](const TickerRecord& rec) { return decodedTickerRow(rec, cm); }));
            // CM has only the one ticker wrapper, so the F&O-only calls below are skipped.
            if (cm) {
                w.rows("GetTickerAndMarketNewCM", p.name, "7202", lines(p.records, 30, tickerRowCm));
                continue;
            }
            for (const char* call : {"GetTickerAndMarketNew", "GetTickerAndMarketNewCD"})
                w.rows(call, p.name, "7202", lines(p.records, 30, tickerRow));
            // The image covers only the last 7202 message, which is why the packet keeps that
            // message and its records apart from the full list.
            w.call("GetTickerAndMarket", p.name, "7202", tickerImage(p.lastMessage, p.last));
            // With a code that no block carries, the image call gives nothing.
            w.call("GetTickerAndMarket", p.name, "7207", "none");
            // Expected to give the count of every matching record across all blocks, without a
            // cap.
            w.call("WriteTickerAndMarket", p.name, "-", n(p.records.size()));
        }
    }
    // The same reader and packet as before, under the _log call name. Rows are capped at 30.
    w.rows("GetTickerAndMarketNew_log", "fo_ticker", "7202", lines(tickerPackets(false)[0].records, 30, tickerRow));

    // Code lists over a packet of three codes, one of them 0.
    const Bytes codes = test_support::PacketBuilder()
                            .compressed(test_support::mbpMessage(mbpRecords(1, 1), false))
                            .compressed(test_support::message(0, {}))
                            .compressed(test_support::tickerMessage(tickerRecords(1, 1), false))
                            .build();
    // The three blocks carry the codes 7208, 0 and 7202, in that order.
    w.packet("codes", codes);
    w.call("GetTrCodes", "codes", "-", "1");
    // Expects the block count, every code in block order, and the text the call builds, exactly as
    // written here.
    w.call("GetTrCodesNew", "codes", "-",
           row({{"BlockCount", "3"}, {"TrCodes", list({"7208", "0", "7202"})},
                {"Text", "No Of Packets = 3;Found TRCODE = 7208;TRCODE Was 0;Found TRCODE = 7202;"}}));

    // Spot prices: an uncompressed block behind a compressed one.
    const std::vector<test_support::SpotRecord> spot = {{"Alpha 50", 512}, {"beta idx", -5}, {"long name of 21 chars", -1}};
    // A compressed market-by-price block followed by a block stored without compression that holds
    // the spot message.
    w.packet("spot", test_support::PacketBuilder()
                         .compressed(test_support::mbpMessage(mbpRecords(1, 1), false))
                         .uncompressed(test_support::spotMessage(spot))
                         .build());
    // ReadSpotPrice expects the compacted names, while DecodeSpot expects each name exactly as
    // sent.
    std::vector<std::string> prices;
    for (const auto& s : spot) prices.push_back(row({{"Name", compactSpotName(s.name)}, {"Price", n(s.price)}}));
    w.rows("ReadSpotPrice", "spot", "-", prices);
    std::vector<std::string> decoded;
    for (const auto& s : spot)
        decoded.push_back(row({{"Packet", "7"}, {"TimeUs", "1234"}, {"Name", s.name}, {"Price", n(s.price)}}));
    w.rows("DecodeSpot", "spot", "fo", decoded);
    // Both the dump and the code-list call over the spot packet are expected to give the number of
    // spot records, which is 3.
    w.call("DumpSpotPrice", "spot", "spot.txt", n(spot.size()));
    w.call("GetTrCodesLzo", "spot", "-", n(spot.size()));
    // Digits stand as '#': the text holds two local times.
    w.call("TextAppendTest", "-", "-", "Test#,##-##-##_##-##-##,Test#,Test#,Test#,Test#,Test#,##-##-##_##-##-##,Done");

    // Receivers in test mode: the library's test packet and its one record.
    const std::string testRecord = tkTableRow(receiver_tests::testPacketRecord(), false);
    // Test-mode receiving. The expected rows are the library's own test record in TKTABLE form,
    // with F&O tokens.
    w.call("Receive", "-", "1", "0");
    w.rows("ProcessMBP", "received", "7208", {testRecord}, "Size=476, ");
    w.rows("ProcessMBP", "test_packet", "7208", {testRecord}, "Size=476, ");
    w.rows("ReceiveAndProcessMBP", "-", "7208", {testRecord}, "Size=476, ");
}

}  // namespace

// Exits with 2 when the output directory is not the one argument given.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tickora_binding_cases <output directory>\n";
        return 2;
    }
    // expected.txt is opened in binary mode so that each '\n' stays one byte on every platform,
    // which keeps the byte-for-byte comparison valid.
    Writer w{argv[1], std::ofstream(std::string(argv[1]) + "/calls.txt"),
             std::ofstream(std::string(argv[1]) + "/expected.txt", std::ios::binary)};
    write(w);
    // Returns 1 when either text stream failed at any point, whether on opening or on a write.
    return w.calls && w.expected ? 0 : 1;
}
