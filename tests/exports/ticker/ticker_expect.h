// What the ticker readers' tests expect, worked out from the ticker messages
// a test packet carries: the walk over the packet, the ticker image, the
// ticker tables, the console lines of each reader version and the ticker
// log's records. Also the harness that calls one export of one profile's
// library with every area fenced right behind the size stated to hosts.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exports/mbp/reader_expect.h"
#include "support/library.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"

namespace ticker_tests {

using reader_tests::fileRecord;
using reader_tests::framedRecord;
using reader_tests::kSentinel;
using reader_tests::maskLogTimes;
using reader_tests::timedRecord;
using test_support::Bytes;
using test_support::TickerRecord;

// Caps the total records the table readers take across all matching messages; taken() fills it in
// packet order. The table offsets in expectedTable (120 bytes of 4-byte tokens) put it at 30
// entries.
constexpr size_t kEntries = TICKORA_TICKER_ENTRIES;

// The profiles without ticker-lite; kTickerProfiles adds ticker-lite, the profile whose reader
// versions Version marks as lite.
const std::vector<std::string> kCurrentProfiles = {"full", "capture", "capture-stub"};
const std::vector<std::string> kTickerProfiles = {"full", "capture", "capture-stub",
                                                  "ticker-lite"};

// ---- Messages and packets ----------------------------------------------

// One decompressed block of a test packet.
struct Msg {
    // The helpers read fields straight out of these bytes by offset: the code at 18–19, the record
    // count at 48–49 and the records from 50.
    Bytes bytes;                     // what the block decompresses to
    // Only whole records are listed, so bytes that announcing() appends for a partial record never
    // reach any expectation.
    std::vector<TickerRecord> held;  // the records lying wholly inside it
};

// Big-endian 16-bit code at bytes 18–19. The walk, the console and the logs all compare this value
// with the filter.
inline int16_t trCodeOf(const Msg& m) {
    return static_cast<int16_t>(m.bytes[18] << 8 | m.bytes[19]);
}

// The default code 7202 is the filter nearly every scenario uses, and the only one the Write
// reader matches.
inline Msg ticker(const std::vector<TickerRecord>& recs, bool cm, int16_t code = 7202) {
    return {test_support::tickerMessage(recs, cm, code), recs};
}

// A ticker message holding `recs` and `partial` bytes of one more record,
// whose record count announces `announced` records.
inline Msg announcing(const std::vector<TickerRecord>& recs, bool cm, uint16_t announced,
                      size_t partial) {
    Msg m = ticker(recs, cm);
    // Sample 99 only supplies bytes for a record lying partly inside the block; `partial` must not
    // exceed its size in the chosen form.
    const Bytes extra = TickerRecord::sample(99).bytes(cm);
    m.bytes.insert(m.bytes.end(), extra.begin(), extra.begin() + partial);
    // Overwrites the record count big-endian, so that 0xFFF0 becomes bytes 0xFF 0xF0. `held` keeps
    // just `recs`, so every expectation counts only what really lies in the block.
    m.bytes[48] = static_cast<uint8_t>(announced >> 8);
    m.bytes[49] = static_cast<uint8_t>(announced);
    return m;
}

// Prefix and broadcast header only: the message ends before its record count.
inline Msg headerOnly(int16_t code = 7202) { return {test_support::message(code, {}), {}}; }

// A market-by-price message: another code, never read as ticker records.
inline Msg marketByPrice(bool cm, int16_t code = 7208) {
    // Code 7208 never equals a ticker filter, so taken() skips this message while the walk still
    // steps over it.
    return {test_support::mbpMessage({test_support::MbpRecord::sample(1), test_support::MbpRecord::sample(2)}, cm, code), {}};
}

// Distinct seeds keep records of different messages apart: records(10, 3) yields samples 10, 11
// and 12.
inline std::vector<TickerRecord> records(int first, int n) {
    std::vector<TickerRecord> v;
    for (int i = 0; i < n; ++i) v.push_back(TickerRecord::sample(first + i));
    return v;
}

// A test packet: its tag, its block count and its blocks in order. build() encodes them with the
// shared PacketBuilder.
struct Pkt {
    char tag = '2';
    // Scenarios set this to test a count that disagrees with the blocks: 3 with one empty block,
    // −32767 and 0.
    std::optional<int16_t> count;             // default: the number of blocks
    std::vector<std::optional<Msg>> blocks;   // nullopt: an empty block

    // A present block is written compressed and a nullopt block as an empty one, both in vector
    // order.
    Bytes build() const {
        test_support::PacketBuilder b;
        b.tag(tag);
        if (count) b.blockCount(*count);
        for (const auto& blk : blocks) {
            if (blk) b.compressed(blk->bytes);
            else b.empty();
        }
        return b.build();
    }
};

// A packet worth decoding and the filter it is decoded with; `make` builds
// it with F&O (false) or CM (true) ticker records.
struct Scenario {
    const char* name;
    // Handed to the ticker readers as their filter; Write ignores it (see filterOf).
    int32_t filter;
    std::function<Pkt(bool cm)> make;
};

// Fields at the edges of their signed and unsigned ranges, so that each output shows how the
// reader treats the sign. The CM token 0x8001 sets the top bit of a 16-bit field, and the CM table
// stores it as uint16_t.
inline TickerRecord extremes(bool cm) {
    TickerRecord r;
    r.token = cm ? 0x8001 : -2;
    r.marketType = 0xFFFF;
    r.fillPrice = -2;
    r.fillVolume = INT32_MIN;
    r.openInterest = INT32_MAX;
    r.dayHiOI = -1;
    r.dayLoOI = 0;
    return r;
}

// Built once and shared. Each lambda builds the same shape in either record form, so every reader
// version can be checked against it.
inline const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> s = {
        {"one message of three records", 7202,
         [](bool cm) { return Pkt{'2', {}, {ticker(records(1, 3), cm)}}; }},
        {"matching messages around another code", 7202,
         [](bool cm) {
             // The 7208 message sits between two matches. Market's result is the last match's 2
             // records, while the table readers take 3 + 2 = 5.
             return Pkt{'2',
                        {},
                        {ticker(records(10, 3), cm), marketByPrice(cm), ticker(records(20, 2), cm)}};
         }},
        {"a matching message without records", 7202,
         [](bool cm) { return Pkt{'2', {}, {ticker(records(30, 2), cm), ticker({}, cm)}}; }},
        {"no matching message", 7202,
         [](bool cm) { return Pkt{'2', {}, {marketByPrice(cm), ticker(records(1, 1), cm, 7203)}}; }},
        {"record count beyond the block", 7202,
         [](bool cm) { return Pkt{'2', {}, {announcing(records(40, 3), cm, 1000, 10)}}; }},
        {"message ending before its record count", 7202,
         [](bool cm) { return Pkt{'2', {}, {ticker(records(50, 1), cm), headerOnly()}}; }},
        {"more than thirty records in two messages", 7202,
         [](bool cm) {
             // With 30 entries the table readers take 20 and then min(20, 10) = 10, a result of
             // 30. Market reports the last message's 20.
             return Pkt{'2', {}, {ticker(records(100, 20), cm), ticker(records(200, 20), cm)}};
         }},
        {"four messages of seven records", 7202,
         [](bool cm) {
             // 4 × 7 = 28 records fit the tables. Market's image is rewritten by each message and
             // ends holding the fourth message's seven.
             return Pkt{'2', {}, {ticker(records(400, 7), cm), ticker(records(410, 7), cm),
                                  ticker(records(420, 7), cm), ticker(records(430, 7), cm)}};
         }},
        {"more than thirty records in one message", 7202,
         [](bool cm) { return Pkt{'2', {}, {ticker(records(300, 40), cm)}}; }},
        {"empty block ends the walk", 7202,
         [](bool cm) {
             // The walk never advances past an empty length field, so the third step re-reads the
             // same zero and record 61 is never reached.
             return Pkt{'2', {}, {ticker(records(60, 1), cm), std::nullopt, ticker(records(61, 1), cm)}};
         }},
        {"empty first block", 7202,
         [](bool) { return Pkt{'2', 3, {std::nullopt}}; }},
        {"negative block count", 7202,
         [](bool cm) { return Pkt{'2', static_cast<int16_t>(-32767), {ticker(records(70, 1), cm)}}; }},
        {"zero block count", 7202,
         [](bool cm) { return Pkt{'2', 0, {ticker(records(71, 1), cm)}}; }},
        {"packet tag zero", 7202,
         [](bool cm) { return Pkt{'\0', {}, {ticker(records(80, 2), cm)}}; }},
        {"signed and unsigned extremes", 7202,
         [](bool cm) { return Pkt{'2', {}, {ticker({extremes(cm), TickerRecord::sample(5)}, cm)}}; }},
        {"another filter", 7203,
         [](bool cm) {
             // The first message matches 7203. Write still filters on 7202 and takes the second
             // message instead.
             return Pkt{'2', {}, {ticker(records(90, 2), cm, 7203), ticker(records(95, 1), cm)}};
         }},
    };
    // A reference to the single static list, valid for the whole run.
    return s;
}

// ---- The walk ------------------------------------------------------------

inline int16_t be16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
// Shifts are done in uint32_t so that a top byte of 0x80 or more does not overflow a signed int.
inline int32_t be32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                                p[3]);
}
// Bytes read in little-endian order, as the trace lines show some fields.
inline int16_t le16(const uint8_t* p) { return static_cast<int16_t>(p[1] << 8 | p[0]); }
// Same byte order as the trace lines show, again built in uint32_t before the cast.
inline int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 |
                                p[0]);
}

// Stops at the first zero or at `capacity`. A buffer with no zero byte therefore yields its whole
// capacity as text.
inline std::string leadingText(const uint8_t* p, size_t capacity) {
    size_t n = 0;
    while (n < capacity && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// One iteration of the walk: the length field read, and the message when the
// block is not empty.
struct Step {
    // The same two bytes read both ways, because the block-length console line prints both.
    int16_t length, lengthLe;
    // Null for an empty block; otherwise points into the Pkt the Walk owns.
    const Msg* msg;
};

// Replays the reader's walk over the built packet: one Step per counted block, plus the texts and
// sizes the console and the log show.
struct Walk {
    Pkt pkt;
    Bytes packet;  // as built
    // The block count at bytes 2–3, read both ways for the packets console line.
    int16_t count, countLe;
    std::vector<Step> steps;
    // Size of the last non-empty block's message, printed as the final uncompress size. It stays 0
    // when no block is read.
    uint32_t lastSize = 0;
    // The packet's leading text as a reader would see it in a zero-filled area.
    std::string packetText;

    explicit Walk(Pkt p) : pkt(std::move(p)), packet(pkt.build()) {
        // One zero byte is appended to match the zero fill behind the packet in the fenced area,
        // so the text ends there at the latest.
        Bytes padded = packet;
        padded.resize(packet.size() + 1, 0);
        packetText = leadingText(padded.data(), padded.size());
        count = be16(&packet[2]);
        countLe = le16(&packet[2]);
        // Only present blocks, in order, indexed by `read` as non-empty length fields are met.
        std::vector<const Msg*> messages;
        for (const auto& b : pkt.blocks)
            if (b) messages.push_back(&*b);
        // `compressed` sums the length fields read so far, and `read` counts the non-empty blocks.
        size_t compressed = 0, read = 0;
        // A count of zero or below runs no iteration and leaves `steps` empty.
        for (int i = 0; i < count; ++i) {
            // A length field follows the 4 header bytes and each earlier block's 2-byte field plus
            // its data. After one block of length 100 the next field is at 4 + 100 + 2 = 106.
            const uint8_t* field = &packet[4 + compressed + 2 * read];
            Step s{be16(field), le16(field), nullptr};
            // Read as unsigned so that `compressed` grows by the field's positive value.
            const uint16_t len = static_cast<uint16_t>(field[0] << 8 | field[1]);
            // A zero length leaves `read` and `compressed` unchanged, so every later iteration
            // reads this same field and is empty as well.
            if (len != 0) {
                s.msg = messages[read++];
                compressed += len;
                // Overwritten by each non-empty block, so it ends with the last one's size.
                lastSize = static_cast<uint32_t>(s.msg->bytes.size());
            }
            steps.push_back(s);
        }
    }

    // The scratch buffer's leading text after the walk, for a scratch buffer
    // handed over holding `handed` and zero bytes behind it.
    std::string scratchAfter(const std::string& handed) const {
        // The scratch buffer as handed over: the text, then zero bytes up to its capacity.
        Bytes scratch(handed.begin(), handed.end());
        scratch.resize(TICKORA_SCRATCH_CAPACITY, 0);
        // Each decompressed message is laid right after the previous one, starting from offset 0
        // over the handed text.
        size_t at = 0;
        for (const Step& s : steps)
            if (s.msg) {
                std::copy(s.msg->bytes.begin(), s.msg->bytes.end(), scratch.begin() + at);
                at += s.msg->bytes.size();
            }
        // Ends at the first zero a message leaves, or at the capacity.
        return leadingText(scratch.data(), scratch.size());
    }
};

// ---- Readers -----------------------------------------------------------

enum class Reader { Market, New, NewCD, NewCM, Write };

// The symbol each reader is bound by in the library.
inline const char* exportName(Reader r) {
    switch (r) {
        case Reader::Market: return "GetTickerAndMarket";
        case Reader::New: return "GetTickerAndMarketNew";
        case Reader::NewCD: return "GetTickerAndMarketNewCD";
        case Reader::NewCM: return "GetTickerAndMarketNewCM";
        case Reader::Write: return "WriteTickerAndMarket";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// The three readers that fill column tables and share the entry cap.
inline bool isTable(Reader r) {
    return r == Reader::New || r == Reader::NewCD || r == Reader::NewCM;
}
// Only NewCM reads CM records and fills the CM table layout.
inline bool cmForm(Reader r) { return r == Reader::NewCM; }

// Bytes of the caller's output area; 0: the reader has none.
inline size_t areaBytes(Reader r) {
    // call() still fences a 1-byte area when this returns 0, but Write is never given it.
    switch (r) {
        case Reader::Market: return TICKORA_TICKER_IMAGE_CAPACITY;
        case Reader::New:
        case Reader::NewCD: return TICKORA_TICKER_TABLE_BYTES;
        case Reader::NewCM: return TICKORA_TICKER_TABLE_CM_BYTES;
        case Reader::Write: return 0;
    }
    return 0;
}

// One reader in one version: `lite` is the version of profile ticker-lite.
struct Version {
    Reader reader;
    // True for the ticker-lite build of the reader, which styleOf and expectedLog treat
    // differently.
    bool lite;
};

// A matching message and how many of its records the reader takes.
struct Taken {
    const Msg* msg;
    // For table readers this may be below the held count, down to 0 once the cap is full.
    size_t records;
};

// Write takes no filter argument, so its match is always 7202.
inline int32_t filterOf(Reader r, int32_t filter) { return r == Reader::Write ? 7202 : filter; }

// The matching messages in packet order; table readers stop at entry 29.
inline std::vector<Taken> taken(const Walk& w, Reader r, int32_t filter) {
    std::vector<Taken> t;
    size_t entries = 0;
    for (const Step& s : w.steps) {
        // Empty steps and other codes add nothing; a matching message without records still adds a
        // Taken of 0.
        if (!s.msg || trCodeOf(*s.msg) != filterOf(r, filter)) continue;
        size_t n = s.msg->held.size();
        if (isTable(r)) {
            // Never underflows, because `entries` only grows to kEntries. Market is not capped
            // here.
            n = std::min(n, kEntries - entries);
            entries += n;
        }
        t.push_back({s.msg, n});
    }
    return t;
}

// Market reports only the last matching message's records, and 0 when none match. In "a matching
// message without records" Market gives 0 while the tables give 2.
inline int32_t expectedResult(const Walk& w, Reader r, int32_t filter) {
    const std::vector<Taken> t = taken(w, r, filter);
    if (r == Reader::Market) return t.empty() ? 0 : static_cast<int32_t>(t.back().records);
    int32_t sum = 0;
    for (const Taken& x : t) sum += static_cast<int32_t>(x.records);
    return sum;
}

// ---- Output areas --------------------------------------------------------

template <typename T>
void put(Bytes& b, size_t at, T v) {
    // Writes in the host's byte order, the order the readers' outputs are compared in.
    std::memcpy(b.data() + at, &v, sizeof v);
}

// The ticker image after the call, over an area filled with the sentinel.
inline Bytes expectedImage(const Walk& w, int32_t filter) {
    // Each matching message is written over the same image. Slots beyond the last message's
    // records keep earlier, longer messages' records or the sentinel.
    Bytes img(TICKORA_TICKER_IMAGE_CAPACITY, kSentinel);
    for (const Taken& t : taken(w, Reader::Market, filter)) {
        // The message past its first 8 bytes maps onto the image. That is why the largest test
        // message is the image capacity plus 8 bytes.
        const uint8_t* h = t.msg->bytes.data() + 8;
        std::copy(h, h + 40, img.begin());
        // Only these header fields are converted from big-endian to host order; the rest stay as
        // received.
        put(img, 4, be32(h + 4));
        put(img, 10, be16(h + 10));
        put(img, 12, static_cast<uint16_t>(be16(h + 12)));
        put(img, 38, static_cast<uint16_t>(be16(h + 38)));
        // The record count the hostile test reads back at offset 40.
        put(img, 40, static_cast<uint16_t>(t.records));
        for (size_t k = 0; k < t.records; ++k) {
            const TickerRecord& r = t.msg->held[k];
            // Records of 26 bytes from offset 42, so record 2 starts at 94. The field offsets add
            // up as 4+2+4+4+4+4+4.
            const size_t at = 42 + 26 * k;
            put(img, at, r.token);
            put(img, at + 4, r.marketType);
            put(img, at + 6, r.fillPrice);
            put(img, at + 10, r.fillVolume);
            put(img, at + 14, r.openInterest);
            put(img, at + 18, r.dayHiOI);
            put(img, at + 22, r.dayLoOI);
        }
    }
    return img;
}

// The ticker table (F&O) or CM ticker table after the call, over the
// sentinel.
inline Bytes expectedTable(const Walk& w, Reader r, int32_t filter) {
    // Each field has its own array indexed by entry, and `e` runs on across messages so that later
    // records follow earlier ones.
    Bytes t(areaBytes(r), kSentinel);
    size_t e = 0;
    for (const Taken& x : taken(w, r, filter))
        for (size_t k = 0; k < x.records; ++k, ++e) {
            const TickerRecord& rec = x.msg->held[k];
            if (cmForm(r)) {
                // CM layout: 2-byte tokens in 0–59 and market types in 60–119, then 4-byte prices,
                // volumes and the extra value, 120 bytes each.
                put(t, 2 * e, static_cast<uint16_t>(rec.token));
                put(t, 60 + 2 * e, rec.marketType);
                put(t, 120 + 4 * e, rec.fillPrice);
                put(t, 240 + 4 * e, rec.fillVolume);
                put(t, 360 + 4 * e, rec.openInterest);  // CmExtraValue
            } else {
                // F&O layout: 4-byte tokens in 0–119, 2-byte market types in 120–179, then five
                // 4-byte arrays of 120 bytes each.
                put(t, 4 * e, rec.token);
                put(t, 120 + 2 * e, rec.marketType);
                put(t, 180 + 4 * e, rec.fillPrice);
                put(t, 300 + 4 * e, rec.fillVolume);
                put(t, 420 + 4 * e, rec.openInterest);
                put(t, 540 + 4 * e, rec.dayHiOI);
                put(t, 660 + 4 * e, rec.dayLoOI);
            }
        }
    return t;
}

// Market has the image and the table readers their tables. Write has no area and is never asked.
inline Bytes expectedArea(const Walk& w, Reader r, int32_t filter) {
    if (r == Reader::Market) return expectedImage(w, filter);
    return expectedTable(w, r, filter);
}

// ---- Console -------------------------------------------------------------

enum class Print { Never, Debug, Always };

// Which lines a reader version prints and with which texts.
struct Style {
    // The "Current Time … File Name" line that begins the output.
    bool nameLine = true;
    // One switch per kind of console line, in the order expectedConsole emits them.
    Print start, recBufLen, opening, packets, blockLength, decompression, dump, codeRead, found,
        token, different, closing;
    // NewCM's header dump starts with the two bytes at 8 and 9.
    bool cmDump = false;
    std::string startText, packetsText, blockLengthText, zeroText, lzoText, ssizeText, foundText,
        differentText, finalText, doneText;
};

// The NewCM style returns early. The other readers share the GetTicker texts and differ only in
// when they print.
inline Style styleOf(const Version& v) {
    const Print D = Print::Debug, A = Print::Always, N = Print::Never;
    Style s;
    if (v.reader == Reader::NewCM) {
        // The lite NewCM prints no name line.
        s.nameLine = !v.lite;
        s.start = s.packets = s.blockLength = s.decompression = s.dump = D;
        s.recBufLen = s.opening = s.codeRead = s.token = s.closing = N;
        // The lite NewCM prints found and different-code lines unconditionally; the current one
        // prints them only under debug.
        s.found = s.different = v.lite ? A : D;
        s.cmDump = true;
        s.startText = "\n GetLTPEQ:Start\n";
        s.packetsText = "\t GetLTPEQ: ";
        s.blockLengthText = "\t GetLTP: compresed len should be > 0 ";
        s.zeroText = "\t GetLTP: SKIPPING Uncompresed packets\n";
        s.lzoText = "\t\t GetLTPEQ:lzoing.. ";
        s.ssizeText = "\t\t GetLTPEQ:ssize ";
        s.foundText = "\t\t GetLTPEQ:FOUND trcode ";
        s.differentText = "\t\t  GetLTPEQ:- Different TRCode ";
        s.finalText = "\t\tProcessMBPEQ:final uncompress size";
        s.doneText = "ProcessMBPEQ:DONE\n";
        return s;
    }
    s.startText = "\n GetTicker:Start\n";
    s.packetsText = "\t GetTicker: ";
    s.blockLengthText = "\t GetTicker: compresed len should be > 0 ";
    s.zeroText = "\t GetTicker: SKIPPING Uncompresed packets\n";
    s.lzoText = "\t\t GetTicker:lzoing.. ";
    s.ssizeText = "\t\t GetTicker:ssize ";
    s.foundText = "\t\t GetTicker:FOUND trcode ";
    s.differentText = "\t\t  GetTicker:- Different TRCode ";
    s.finalText = "\tGetTicker:final uncompress size";
    s.doneText = "GetTicker:DONE\n";
    // Market, Write and lite versions print their lines unconditionally; current New and NewCD
    // print them only with debug.
    const bool always = v.reader == Reader::Market || v.reader == Reader::Write || v.lite;
    const Print p = always ? A : D;
    s.start = s.recBufLen = s.opening = s.packets = s.blockLength = s.decompression = s.codeRead =
        s.token = s.different = s.closing = p;
    // NewCD never dumps the header and prints its found line only when its other lines print. The
    // other readers always print the found line.
    s.dump = v.reader == Reader::NewCD ? N : p;
    s.found = v.reader == Reader::NewCD ? p : A;
    // Market prints neither the opening buffers nor the packets line.
    if (v.reader == Reader::Market) s.opening = s.packets = N;
    return s;
}

// What the call was handed, and whether its ticker log is on.
struct CallInput {
    int32_t filter;
    std::string scratchIn;  // the scratch buffer's leading text as handed over
    // Set by expectScenario from logSwitch; Market and Write pay no heed to it.
    bool log;               // logSwitch turns the log on (current versions)
};

// The day string is joined straight to the labels, with no separator added.
inline std::string nameLine(const std::string& day) {
    return "Current Time: " + day + "File Name: TickerDataLog_" + day;
}

// The expected stdout of one call, built in the order the reader prints it.
inline std::string expectedConsole(const Version& v, const Walk& w, const CallInput& in, bool debug,
                                   const std::string& day) {
    const Style s = styleOf(v);
    // An Always line prints regardless of the debug switch; a Debug line needs it on.
    auto on = [debug](Print p) { return p == Print::Always || (p == Print::Debug && debug); };
    const int32_t filter = filterOf(v.reader, in.filter);
    // The texts the "Recieved" lines show.
    std::string open1 = w.packetText, open2 = in.scratchIn, close = w.packetText;
    // Current New and NewCD differ. NewCD opens with the scratch text and closes with the scratch
    // after the walk, and with the log off all three texts are empty.
    if (!v.lite && (v.reader == Reader::New || v.reader == Reader::NewCD)) {
        if (v.reader == Reader::NewCD) {
            open1 = in.scratchIn;
            close = w.scratchAfter(in.scratchIn);
        }
        if (!in.log) open1 = open2 = close = "";
    }
    std::string o;
    if (s.nameLine) o += nameLine(day);
    if (on(s.start)) o += s.startText;
    // The packet's leading text length.
    if (on(s.recBufLen)) o += "rec buf len : " + std::to_string(w.packetText.size());
    if (on(s.opening))
        o += "Recieved Comp Buffer (At Start)= " + open1 + "\nRecieved UnComp Buffer (At Start)= " +
             open2 + "\n";
    // The tag, then the little-endian count, then the big-endian count: a count of 2 (bytes 00 02)
    // prints "512  packets 2".
    if (on(s.packets))
        o += s.packetsText + std::string(1, w.pkt.tag) + " " + std::to_string(w.countLe) +
             "  packets " + std::to_string(w.count) + "\n";
    // Each step first prints its length line. An empty step prints the skip line unconditionally,
    // whatever the style.
    for (const Step& st : w.steps) {
        if (on(s.blockLength))
            o += s.blockLengthText + std::to_string(st.length) + " " + std::to_string(st.lengthLe) +
                 "\n";
        if (!st.msg) {
            o += s.zeroText;
            continue;
        }
        const Bytes& m = st.msg->bytes;
        // The test messages always decompress, so errcode 0 is expected.
        if (on(s.decompression))
            o += s.lzoText + s.ssizeText + std::to_string(m.size()) + " errcode 0\n";
        // Fields dumped from fixed offsets in the decompressed message; the header length comes
        // from bytes 46–47.
        if (on(s.dump)) {
            if (s.cmDump)
                o += std::string("\t\tMsg HDR start ") + char(m[8]) + " " + char(m[9]) + " ";
            o += std::to_string(be32(&m[12])) + " " + char(m[16]) + char(m[17]) + " " +
                 std::to_string(trCodeOf(*st.msg)) + " " +
                 std::to_string(static_cast<uint16_t>(be16(&m[20]))) + " Msg HDR LEN " +
                 std::to_string(static_cast<uint16_t>(be16(&m[46]))) + "  END \n";
        }
        // Read little-endian, so code 7202 (bytes 1C 22) prints as 8732.
        if (on(s.codeRead)) o += "Found TrCode = " + std::to_string(le16(&m[18]));
        const int32_t code = trCodeOf(*st.msg);
        // The match itself uses the big-endian code.
        if (code != filter) {
            if (on(s.different))
                o += s.differentText + std::to_string(code) + " == " + std::to_string(filter) +
                     " \n";
            continue;
        }
        if (on(s.found)) o += s.foundText + std::to_string(code) + "\n";
        // One token line per held record, with no cap at the table's entries; each token is read
        // little-endian from the record's start.
        for (size_t k = 0; k < st.msg->held.size(); ++k) {
            if (on(s.token))
                o += "Token[" + std::to_string(k) + "] = [" + std::to_string(le32(&m[50 + 26 * k])) +
                     "]";
        }
    }
    // Printed whenever debug is on, whatever the style, with the last non-empty block's size.
    if (debug) o += s.finalText + std::to_string(w.lastSize) + " \n" + s.doneText;
    // The closing text was chosen above, depending on reader and log switch.
    if (on(s.closing)) o += "Recieved Comp Buffer (At Start)= " + close + "\n";
    return o;
}

// ---- Ticker log ----------------------------------------------------------

// The records a buffer's leading text leaves in the ticker log.
inline std::string textRecords(const std::string& input, const std::string& text) {
    // Any input other than "packet" gets the uncompressed-buffer labels. Each call adds three
    // records: length, label and text.
    const bool packet = input == "packet";
    return fileRecord(std::string(packet ? "Length Of Input Buffer With StrLen = "
                                         : "Length Of Input UnComp Buffer With StrLen = ") +
                      std::to_string(text.size())) +
           fileRecord(packet ? "Input Buffer : " : "Uncomp Buffer : ") + fileRecord(text);
}

// The ticker log the call leaves (masked); empty: no file at all.
inline std::string expectedLog(const Version& v, const Walk& w, const CallInput& in) {
    // The log's content depends on reader and version. An empty string means no file, which
    // logFiles turns into an empty listing.
    const int32_t filter = filterOf(v.reader, in.filter);
    std::string log;
    // Market writes no ticker log.
    if (v.reader == Reader::Market) return log;
    // Write always logs, whatever the log switch: for each non-empty block a timed start record,
    // then a skip record or seven field records per held record.
    if (v.reader == Reader::Write) {
        for (const Step& st : w.steps) {
            if (!st.msg) continue;
            log += timedRecord("Start reading packet for TR-CODE 7202");
            const int32_t code = trCodeOf(*st.msg);
            if (code != 7202) {
                log += fileRecord("GetTicker:- Different TRCode [" + std::to_string(code) +
                                  "] / Expecting = [7202] .... Skipped \n");
                continue;
            }
            for (size_t k = 0; k < st.msg->held.size(); ++k) {
                const TickerRecord& r = st.msg->held[k];
                const std::string i = "[" + std::to_string(k) + "] = ";
                log += fileRecord("Token" + i + std::to_string(r.token) + "\n") +
                       fileRecord("MarketType" + i + std::to_string(r.marketType) + "\n") +
                       fileRecord("FillPrice" + i + std::to_string(r.fillPrice) + "\n") +
                       fileRecord("FillVolume" + i + std::to_string(r.fillVolume) + "\n") +
                       fileRecord("OpenInterest" + i + std::to_string(r.openInterest) + "\n") +
                       fileRecord("DayHiOI" + i + std::to_string(r.dayHiOI) + "\n") +
                       fileRecord("DayLoOI" + i + std::to_string(r.dayLoOI) + "\n");
            }
        }
        return log;
    }
    // NewCM logs only in its current version with the log on, and writes only the start record and
    // a record for a count of zero or below.
    if (v.reader == Reader::NewCM) {
        if (v.lite || !in.log) return log;
        log = framedRecord("Starting Get Ticker");
        if (w.count <= 0) log += fileRecord("No of packets = " + std::to_string(w.count));
        return log;
    }
    // Lite New and NewCD log whatever the switch; the current ones need it on.
    if (!v.lite && !in.log) return log;
    log = framedRecord("Starting Get Ticker") + textRecords("packet", w.packetText) +
          textRecords("scratch", in.scratchIn);
    // Only current versions record a block count of zero or below.
    if (!v.lite && w.count <= 0) log += fileRecord("No of packets = " + std::to_string(w.count));
    for (const Step& st : w.steps) {
        if (!st.msg) continue;
        const int32_t code = trCodeOf(*st.msg);
        // NewCD records every non-empty message's code, before comparing it with the filter.
        if (v.reader == Reader::NewCD)
            log += fileRecord("\nFound TrCode = " + std::to_string(code) + "\n");
        if (code != filter) continue;
        // Two records per held record of a matching message, with no entry cap.
        for (size_t k = 0; k < st.msg->held.size(); ++k) {
            const TickerRecord& r = st.msg->held[k];
            log += fileRecord("Token[" + std::to_string(k) + "] = " + std::to_string(r.token)) +
                   fileRecord("MarketType[" + std::to_string(k) + "] = " +
                              std::to_string(r.marketType));
        }
    }
    // Current versions close by logging the packet text again, the scratch text after the walk and
    // the end record.
    if (!v.lite)
        log += textRecords("packet", w.packetText) +
               textRecords("scratch", w.scratchAfter(in.scratchIn)) +
               fileRecord("Get Ticker Over\n*****************");
    return log;
}

// ---- Calling the exports -------------------------------------------------

using TickerFn = int32_t(const char*, char*, int32_t, int32_t, int32_t, void*);
using WriteFn = int32_t(int32_t, const char*, char*);

// Every entry but "." and "..", in readdir's order. A directory that cannot be opened yields none.
inline std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

struct Outcome {
    int32_t result = 0;
    // Empty for Write, which has no area.
    Bytes area;               // the output area after the call
    std::string console;
    // Times are masked so that logs compare across runs.
    std::string log;          // the day's ticker log, times masked
    std::vector<std::string> files;  // what the current directory holds
    std::string day;          // the date stamp of the call
    // When set, the day-stamped file name and name line may not match, and the caller skips the
    // checks.
    bool midnight = false;    // the date changed during the call
};

// Calls one ticker export of `lib` in the current directory `dir`, emptied
// first: packet, scratch buffer and output area each fenced right behind the
// size stated to hosts, the output area filled with the sentinel, the
// scratch buffer holding `scratchIn` and zero bytes.
inline Outcome call(const test_support::Library& lib, Reader r, const std::string& dir, const Bytes& packet,
                    const std::string& scratchIn, int32_t filter, int32_t logSwitch, int debug,
                    int32_t reserved = 0x5A5A) {
    // Empties the directory so that a log from an earlier call cannot pass for this one's.
    for (const std::string& f : filesIn(dir)) std::remove((dir + "/" + f).c_str());
    // Both areas are zero-filled, so the packet and scratch texts end at the first zero behind
    // their data.
    test_support::FencedArea p(TICKORA_PACKET_CAPACITY, 0), scratch(TICKORA_SCRATCH_CAPACITY, 0);
    // An oversized packet is flagged and then cut to the capacity by the copy below.
    EXPECT_LE(packet.size(), p.size()) << "a packet no datagram brings";
    std::memcpy(p.data(), packet.data(), std::min(packet.size(), p.size()));
    // `scratchIn` must fit the scratch capacity.
    std::memcpy(scratch.data(), scratchIn.data(), scratchIn.size());
    const size_t bytes = areaBytes(r);
    // The area is filled with the sentinel so that expectedArea can tell untouched bytes.
    test_support::FencedArea area(bytes ? bytes : 1, kSentinel);
    Outcome o;
    // The switch is set to `debug` for this call only and restored to 1 right after the capture.
    lib.setPrintDebug(debug);
    // The day is taken before the call and compared after, since it names both the log file and
    // the name line.
    o.day = reader_tests::today();
    {
        test_support::StdoutCapture cap;
        if (r == Reader::Write)
            o.result = lib.bind<WriteFn>(exportName(r))(reserved, p.chars(), scratch.chars());
        else
            o.result = lib.bind<TickerFn>(exportName(r))(p.chars(), scratch.chars(), filter,
                                                         reserved, logSwitch, area.data());
        // Capture ends here, before the directory and the log are read.
        o.console = cap.take();
    }
    o.midnight = reader_tests::today() != o.day;
    lib.setPrintDebug(1);
    // Copies only the stated size, not the fence behind it.
    if (bytes) o.area.assign(area.data(), area.data() + bytes);
    o.files = filesIn(dir);
    // The log is looked up under the day taken before the call.
    o.log = maskLogTimes(reader_tests::slurp(dir + "/TickerDataLog_" + o.day + ".log"));
    return o;
}

// At most one file, and only when a log is expected.
inline std::vector<std::string> logFiles(const std::string& log, const std::string& day) {
    if (log.empty()) return {};
    return {"TickerDataLog_" + day + ".log"};
}

// Two byte areas alike, or the first offset where they differ.
inline ::testing::AssertionResult sameBytes(const Bytes& got, const Bytes& want) {
    // Sizes are compared first, so the scan below stays within both areas.
    if (got == want) return ::testing::AssertionSuccess();
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size();
    // The areas are the same size and unequal, so a difference exists and the scan stops there.
    size_t at = 0;
    while (got[at] == want[at]) ++at;
    ::testing::AssertionResult f = ::testing::AssertionFailure();
    f << "first difference at byte " << at << ":";
    // Up to eight byte pairs from the first difference, not past the end.
    for (size_t i = at; i < std::min(at + 8, got.size()); ++i)
        f << " " << int(got[i]) << "/" << int(want[i]);
    f << " (got/want)";
    return f;
}

// Calls version `v` in `lib` on the scenario's packet and checks the result,
// the output area, the console lines, the ticker log and the directory's
// files against what the packet makes of them. False: midnight passed during
// the call, nothing was checked.
inline bool expectScenario(const test_support::Library& lib, const Version& v, const Scenario& s,
                           const std::string& dir, int32_t logSwitch, int debug) {
    // The packet is built in the record form the reader under test reads.
    const Walk w(s.make(cmForm(v.reader)));
    // Only the low 16 bits count, so a logSwitch of 0x10001 turns the log on.
    const CallInput in{s.filter, "handed-over", static_cast<int16_t>(logSwitch) == 1};
    // The reserved argument differs between debug runs; the expectations ignore it, so any effect
    // it has shows up as a mismatch.
    const Outcome o = call(lib, v.reader, dir, w.packet, in.scratchIn, s.filter, logSwitch, debug,
                           debug ? -1 : 0x5A5A);
    // Returns before the trace and the checks, so nothing is asserted on a call that spanned
    // midnight.
    if (o.midnight) return false;
    SCOPED_TRACE(std::string(exportName(v.reader)) + (v.lite ? " (ticker-lite)" : "") + ", " +
                 s.name + ", logSwitch " + std::to_string(logSwitch) + ", debug " +
                 std::to_string(debug));
    // The result is checked first, then the area (for readers that have one), the console, the log
    // and the listing.
    EXPECT_EQ(o.result, expectedResult(w, v.reader, s.filter));
    if (areaBytes(v.reader)) {
        EXPECT_TRUE(sameBytes(o.area, expectedArea(w, v.reader, s.filter)));
    }
    EXPECT_EQ(o.console, expectedConsole(v, w, in, debug, o.day));
    const std::string log = expectedLog(v, w, in);
    EXPECT_EQ(o.log, log);
    // Any stray file, or a log written when none is expected, fails here.
    EXPECT_EQ(o.files, logFiles(log, o.day));
    return true;
}

}  // namespace ticker_tests
