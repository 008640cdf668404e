// The code lists GetTrCodes and GetTrCodesNew through the exports of every
// profile that carries them: the code list text over a sentinel in an area
// fenced right behind its 1024 bytes (so every byte of it is checked and none
// past it may be touched), the result, and the console lines with the debug
// switch off and on.
#include <gtest/gtest.h>

#include <optional>

#include "exports/survey/survey_expect.h"

namespace {

using namespace survey_tests;

constexpr size_t kTextBytes = TICKORA_CODE_TEXT_BYTES;

// A packet of compressed messages and empty blocks (nullopt).
struct CodeCase {
    const char* name;
    char tag;
    std::optional<int16_t> count;  // default: the number of blocks
    std::vector<std::optional<Bytes>> blocks;
    std::string text;  // the code list text, without its zero byte
};

Bytes packetOf(const CodeCase& c) {
    PacketBuilder b;
    b.tag(c.tag);
    if (c.count) b.blockCount(*c.count);
    for (const auto& m : c.blocks) {
        if (m)
            b.compressed(*m);
        else
            b.empty();
    }
    return b.build();
}

int16_t trCodeOf(const Bytes& m) { return static_cast<int16_t>(m[18] << 8 | m[19]); }

std::string headerDump(const Bytes& m) {
    const int32_t headerLong = static_cast<int32_t>(uint32_t{m[12]} << 24 | uint32_t{m[13]} << 16 |
                                                    uint32_t{m[14]} << 8 | m[15]);
    return std::to_string(headerLong) + " " + char(m[16]) + char(m[17]) + " " +
           std::to_string(trCodeOf(m)) + " " + std::to_string(m[20] << 8 | m[21]) +
           " Msg HDR LEN " + std::to_string(m[46] << 8 | m[47]) + "  END \n";
}

// The console lines of GetTrCodes (codeList false) or GetTrCodesNew: the walk
// reads the blocks in order, an empty block again and again once it is met.
std::string expectedConsole(bool codeList, const CodeCase& c, const Bytes& packet, bool debug) {
    const std::string who = codeList ? "GetTrCodesNew" : "GetLTP";
    const uint16_t countField = survey_tests::countField(packet);
    std::string o;
    if (debug) o += "\n " + who + ":Start\n" + packetsLine(who, c.tag, countField);
    size_t next = 0, lastSize = 0;
    for (int i = 0; i < static_cast<int16_t>(countField); ++i) {
        if (next >= c.blocks.size() || !c.blocks[next]) {
            if (debug) o += lengthLine(who, 0);
            o += "\t " + who + ": SKIPPING Uncompresed packets\n";
            continue;
        }
        const Bytes& m = *c.blocks[next++];
        if (debug)
            o += lengthLine(who, static_cast<uint16_t>(test_support::lzo1z(m).size())) + "\t\t " + who +
                 ":lzoing.. \t\t " + who + ":ssize " + std::to_string(m.size()) + " errcode 0\n" +
                 headerDump(m);
        if (!codeList && trCodeOf(m) == 0) o += "Nothing";
        lastSize = m.size();
    }
    if (debug) {
        const std::string closer = codeList ? "GetTrCodesNew" : "ProcessMBP";
        o += "\t\t" + closer + ":final uncompress size" + std::to_string(lastSize) + " \n" +
             closer + ":DONE\n";
    }
    return o;
}

// The 1024 bytes of codeText after a call: the text, then zero bytes.
std::string expectedArea(const std::string& text) {
    std::string a = text;
    a.resize(kTextBytes, '\0');
    return a;
}

struct Outcome {
    Call newCall, oldCall;
    std::string area;     // codeText after GetTrCodesNew
    std::string scratch;  // GetTrCodesNew's scratch buffer after the call
};

Outcome callBoth(const test_support::Library& lib, const Bytes& packet, int debug) {
    PacketArea p;
    FencedArea scratch(TICKORA_SCRATCH_CAPACITY, kSentinel), text(kTextBytes, kSentinel);
    const int32_t reserved = debug ? -1 : 0x5A5A;
    Outcome o;
    o.newCall = run(lib, debug, [&] {
        return lib.bind<TrCodesNewFn>("GetTrCodesNew")(reserved, p.load(packet), scratch.chars(),
                                                       text.chars());
    });
    o.area.assign(text.chars(), kTextBytes);
    o.scratch.assign(scratch.chars(), scratch.size());
    FencedArea scratch2(TICKORA_SCRATCH_CAPACITY, kSentinel);
    o.oldCall = run(lib, debug, [&] {
        return lib.bind<TrCodesFn>("GetTrCodes")(reserved, p.load(packet), scratch2.chars());
    });
    return o;
}

void expectCase(const test_support::Library& lib, const CodeCase& c) {
    const Bytes packet = packetOf(c);
    for (int debug : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + ", debug " + std::to_string(debug));
        const Outcome o = callBoth(lib, packet, debug);
        EXPECT_EQ(o.newCall.result, 1);
        EXPECT_EQ(o.oldCall.result, 1);
        EXPECT_EQ(o.area, expectedArea(c.text));
        EXPECT_EQ(o.newCall.console, expectedConsole(true, c, packet, debug));
        EXPECT_EQ(o.oldCall.console, expectedConsole(false, c, packet, debug));
    }
}

Bytes header(int16_t code) { return test_support::message(code, {}); }

TEST(CodeLists, EveryPacket) {
    const Bytes mbp =
        test_support::mbpMessage({test_support::MbpRecord::sample(1), test_support::MbpRecord::sample(2)}, false);
    const Bytes ticker = test_support::tickerMessage({test_support::TickerRecord::sample(1)}, false);
    const std::vector<CodeCase> cases = {
        {"two messages",
         '2',
         {},
         {mbp, ticker},
         "No Of Packets = 2;Found TRCODE = 7208;Found TRCODE = 7202;"},
        {"codes 0 and of 0x8000 and above",
         'Q',
         {},
         {header(0), header(-32768), header(0), header(-1)},
         "No Of Packets = 4;TRCODE Was 0;Found TRCODE = -32768;TRCODE Was 0;Found TRCODE = -1;"},
        {"an empty block is read again for every later block",
         '2',
         {},
         {mbp, std::nullopt, ticker},
         "No Of Packets = 3;Found TRCODE = 7208;"},
        {"empty first block", '2', 3, {std::nullopt}, "No Of Packets = 3;"},
        {"block count 0", '2', 0, {mbp}, "No Of Packets = 0;"},
        {"block-count field 80 00",
         '2',
         static_cast<int16_t>(-32768),
         {mbp},
         "No Of Packets = -32768;"},
    };
    for (const std::string& profile : kCodeListProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        for (const CodeCase& c : cases) expectCase(lib, c);
    }
}

// Two messages written out: the text, its zeroed tail, the messages back to
// back in the scratch buffer and every console line with the debug switch on.
TEST(CodeLists, TwoMessagesWrittenOut) {
    const Bytes first = test_support::message(7208, {1, 2, 3}), second = test_support::message(7202, {});
    const Bytes packet = PacketBuilder().compressed(first).compressed(second).build();
    const auto len1 = static_cast<uint16_t>(test_support::lzo1z(first).size()),
               len2 = static_cast<uint16_t>(test_support::lzo1z(second).size());
    test_support::Library lib("full");
    const Outcome o = callBoth(lib, packet, 1);
    std::string text = "No Of Packets = 2;Found TRCODE = 7208;Found TRCODE = 7202;";
    text.resize(kTextBytes, '\0');
    EXPECT_EQ(o.area, text);
    const std::string scratch =
        std::string(first.begin(), first.end()) + std::string(second.begin(), second.end());
    EXPECT_EQ(o.scratch.substr(0, scratch.size()), scratch);
    EXPECT_EQ(o.scratch.substr(scratch.size()),
              std::string(TICKORA_SCRATCH_CAPACITY - scratch.size(), char(kSentinel)));
    EXPECT_EQ(o.newCall.console,
              std::string("\n GetTrCodesNew:Start\n"
                          "\t GetTrCodesNew: 2 512  packets 2\n") +
                  lengthLine("GetTrCodesNew", len1) +
                  "\t\t GetTrCodesNew:lzoing.. \t\t GetTrCodesNew:ssize 51 errcode 0\n"
                  "123456 CH 7208 4321 Msg HDR LEN 43  END \n" +
                  lengthLine("GetTrCodesNew", len2) +
                  "\t\t GetTrCodesNew:lzoing.. \t\t GetTrCodesNew:ssize 48 errcode 0\n"
                  "123456 CH 7202 4321 Msg HDR LEN 40  END \n"
                  "\t\tGetTrCodesNew:final uncompress size48 \n"
                  "GetTrCodesNew:DONE\n");
    EXPECT_EQ(o.oldCall.console, std::string("\n GetLTP:Start\n"
                                             "\t GetLTP: 2 512  packets 2\n") +
                                     lengthLine("GetLTP", len1) +
                                     "\t\t GetLTP:lzoing.. \t\t GetLTP:ssize 51 errcode 0\n"
                                     "123456 CH 7208 4321 Msg HDR LEN 43  END \n" +
                                     lengthLine("GetLTP", len2) +
                                     "\t\t GetLTP:lzoing.. \t\t GetLTP:ssize 48 errcode 0\n"
                                     "123456 CH 7202 4321 Msg HDR LEN 40  END \n"
                                     "\t\tProcessMBP:final uncompress size48 \n"
                                     "ProcessMBP:DONE\n");
}

// The text never grows past byte 1024: items are appended while they fit
// with the terminating zero; the first that does not is left out, and every
// item after it, even one that would fit.
TEST(CodeLists, TextEndsWithinItsThousandTwentyFourBytes) {
    struct Bound {
        const char* name;
        std::vector<int16_t> codes;
        size_t length;  // of the text kept
    };
    std::vector<int16_t> exact(48, 7208), over(46, 7208);
    exact.insert(exact.end(), {-32768, -32768, 0, 5});
    over.insert(over.end(), {-32768, -32768, -7208, 7208, 5});
    const Bound bounds[] = {
        // 19 + 48 x 20 + 2 x 22 = 1023 characters: the zero is byte 1024;
        // "TRCODE Was 0;" and "Found TRCODE = 5;" no longer fit.
        {"the last item ends at byte 1023", exact, 1023},
        // 19 + 46 x 20 + 2 x 22 + 21 = 1004 characters; "Found TRCODE =
        // 7208;" would put the zero at byte 1025, so it is left out, and so is
        // "Found TRCODE = 5;" behind it although 1004 + 17 + 1 fits.
        {"an item one byte too long", over, 1004},
    };
    for (const Bound& b : bounds) {
        CodeCase c{b.name, '2', {}, {}, "No Of Packets = " + std::to_string(b.codes.size()) + ";"};
        bool full = false;
        for (int16_t code : b.codes) {
            c.blocks.push_back(header(code));
            const std::string item = code ? "Found TRCODE = " + std::to_string(code) + ";"
                                          : std::string("TRCODE Was 0;");
            full = full || c.text.size() + item.size() + 1 > kTextBytes;
            if (!full) c.text += item;
        }
        ASSERT_EQ(c.text.size(), b.length);
        for (const char* profile : {"full", "ticker-lite"}) {
            SCOPED_TRACE(profile);
            expectCase(test_support::Library(profile), c);
        }
    }
}

}  // namespace
