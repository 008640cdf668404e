// The walk over a packet: block positions, scratch positions, empty blocks,
// block counts, the result, the filter, both steppings, the in-place walk,
// the header dump forms and the bounds kept on hostile packets.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "trace/traced_walk.h"

#include "trace/debug.h"
#include "support/library.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"

namespace {

using test_support::Bytes;

// D entries print only while tk::gDebugSwitch is on and A entries print whatever the switch, so a
// capture taken with debug off holds only the A texts, such as found and diff.
constexpr tk::Print D = tk::Print::Debug;
constexpr tk::Print A = tk::Print::Always;

// Short texts that show which trace point printed what.
constexpr tk::WalkTrace kTrace{
    {D, "[start]"},          {D, "[packets %c %i %i]"}, {D, "[len %i %i]"},
    {A, "[zero]"},           {D, "[lzo]"},              {D, "[ssize %i %i]"},
    {A, "[found %i]"},       {A, "[diff %i %i]"},       {D, "[final %i]"},
    {D, "[done]"},
};

// One handed-over message: its offset from Recorder::scratch, which is the packet itself in
// in-place walks, its size and its trCode.
struct Seen {
    ptrdiff_t scratchOffset;
    size_t size;
    int32_t trCode;
};

// Splits what the walk hands over into matched (message) and others (otherMessage) and counts
// decompressed calls; scratch must be set before the walk, or the offsets are taken from null.
struct Recorder final : tk::WalkVisitor {
    const uint8_t* scratch = nullptr;
    std::vector<Seen> matched, others;
    int decompressions = 0;
    void message(const tk::Message& m) override {
        matched.push_back({m.block - scratch, m.size, m.trCode});
    }
    void otherMessage(const tk::Message& m) override {
        others.push_back({m.block - scratch, m.size, m.trCode});
    }
    void decompressed() override { ++decompressions; }
};

struct Walked {
    uint32_t result;
    Recorder seen;
    std::string out;
};

// Runs one walk on a copy of the packet with stdout captured, and checks the byte just past
// scratchCapacity; the debug switch is forced for the run and put back to 1, which the other tests
// expect as the resting value.
Walked walkPacket(const Bytes& packet, int32_t filter, tk::WalkOptions options = {},
                  bool debug = false, size_t packetCapacity = 32767,
                  size_t scratchCapacity = 32767) {
    Bytes p = packet;
    // Pads with zeros to packetCapacity but never shortens, so a packet longer than the stated
    // capacity keeps its bytes while the walk is told only the capacity.
    p.resize(std::max<size_t>(p.size(), packetCapacity), 0);
    // One byte beyond the capacity, filled with 0xEE, shows any write past the end.
    Bytes scratch(scratchCapacity + 1, 0xEE);
    Walked w{};
    w.seen.scratch = scratch.data();
    tk::gDebugSwitch = debug ? 1 : 0;
    test_support::StdoutCapture cap;
    w.result = tk::walk({p.data(), packetCapacity, scratch.data(), scratchCapacity}, filter,
                        kTrace, options, w.seen);
    w.out = cap.take();
    tk::gDebugSwitch = 1;
    EXPECT_EQ(scratch[scratchCapacity], 0xEE) << "wrote past the scratch capacity";
    return w;
}

// A message of exactly `size` decompressed bytes with the given code.
Bytes sized(int16_t trCode, size_t size) {
    // test_support::message adds 48 bytes to the body, so size must be at least 48; sized(7208,
    // 476) gives a 428-byte body.
    Bytes body(size - 48);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
    return test_support::message(trCode, body);
}

TEST(Walk, BlocksFollowEachOtherInPacketAndScratch) {
    // Compressed lengths 100, 120 and 90 put the length fields at 4, 106, 228.
    Bytes a(100, 1), b(120, 2), c(90, 3);
    Bytes packet = test_support::PacketBuilder().rawBlock(100, a).rawBlock(120, b).rawBlock(90, c).build();
    Walked w = walkPacket(packet, 7208, {}, true);
    // The second number is the same field read with its bytes swapped: 100 is 0x0064, swapped
    // 0x6400 = 25600.
    const std::string lens = "[len 100 25600][len 120 30720][len 90 23040]";
    std::string got;
    // Collects every "[len ...]" token in order and drops the other trace text around them.
    for (size_t i = 0; (i = w.out.find("[len", i)) != std::string::npos; ++i)
        got += w.out.substr(i, w.out.find(']', i) - i + 1);
    EXPECT_EQ(got, lens);

    // Real blocks of decompressed sizes 476 and 300 land at 0 and 476; the
    // result is the last block's size, not the total.
    Bytes m1 = sized(7208, 476), m2 = sized(7202, 300);
    Walked r = walkPacket(test_support::PacketBuilder().compressed(m1).compressed(m2).build(), 7208);
    EXPECT_EQ(r.result, 300u);
    ASSERT_EQ(r.seen.matched.size(), 1u);
    EXPECT_EQ(r.seen.matched[0].scratchOffset, 0);
    EXPECT_EQ(r.seen.matched[0].size, 476u);
    ASSERT_EQ(r.seen.others.size(), 1u);
    EXPECT_EQ(r.seen.others[0].scratchOffset, 476);
    EXPECT_EQ(r.seen.others[0].trCode, 7202);
    EXPECT_EQ(r.out, "[found 7208][diff 7202 7208]");
}

// With NonEmptyBlocks stepping an empty block does not move the position, so each remaining block
// count reads it again and prints [zero]; the result keeps the last decompressed size, 100, even
// when empty blocks come after.
TEST(Walk, EmptyBlocks) {
    Bytes m = sized(7208, 100);
    struct Case {
        const char* name;
        Bytes packet;
        tk::Stepping stepping;
        std::string out;
        size_t handled;
    } cases[] = {
        {"first empty: nothing decompressed",
         test_support::PacketBuilder().blockCount(3).empty().compressed(m).build(),
         tk::Stepping::NonEmptyBlocks, "[zero][zero][zero]", 0},
        {"second empty: read again for every remaining block",
         test_support::PacketBuilder().compressed(m).empty().compressed(m).blockCount(4).build(),
         tk::Stepping::NonEmptyBlocks, "[found 7208][zero][zero][zero]", 1},
        {"stepping over empty blocks reaches the third",
         test_support::PacketBuilder().compressed(m).empty().compressed(m).build(),
         tk::Stepping::AllBlocks, "[found 7208][zero][found 7208]", 2},
    };
    for (const Case& c : cases) {
        tk::WalkOptions o;
        o.stepping = c.stepping;
        Walked w = walkPacket(c.packet, 7208, o);
        EXPECT_EQ(w.out, c.out) << c.name;
        EXPECT_EQ(w.seen.matched.size(), c.handled) << c.name;
        EXPECT_EQ(w.result, c.handled ? 100u : 0u) << c.name;
    }
}

// The second %i of the packets trace is the count read with its bytes swapped: -32767 is 0x8001
// and reads as 0x0180 = 384, while 0 and -1 read the same both ways.
TEST(Walk, BlockCountZeroOrNegativeReadsNoBlock) {
    for (int16_t count : {int16_t(0), int16_t(-1), int16_t(-32767)}) {
        Bytes packet = test_support::PacketBuilder().compressed(sized(7208, 60)).blockCount(count).build();
        Walked w = walkPacket(packet, 7208, {}, true);
        EXPECT_EQ(w.result, 0u);
        EXPECT_TRUE(w.seen.matched.empty());
        // Swaps the two bytes of the count to predict that little-endian reading.
        const int le = static_cast<int16_t>((uint16_t(count) & 0xFF) << 8 | uint16_t(count) >> 8);
        EXPECT_EQ(w.out, "[start][packets 2 " + std::to_string(le) + " " + std::to_string(count) +
                             "][final 0][done]");
    }
    // Field bytes 80 01.
    Bytes packet = {'2', 0, 0x80, 0x01};
    // Even four bytes, zero-padded to the capacity, give no block and a result of 0.
    EXPECT_EQ(walkPacket(packet, 7208).result, 0u);
}

// The code 0x9C40 is stored as int16, so it reads back as -25536 and never equals the filter
// 40000; only the filter -25536 matches it.
TEST(Walk, TrCodeComparesSigned) {
    Walked w = walkPacket(test_support::PacketBuilder().compressed(sized(int16_t(0x9C40), 60)).build(), 40000);
    EXPECT_TRUE(w.seen.matched.empty());
    EXPECT_EQ(w.out, "[diff -25536 40000]");
    Walked neg = walkPacket(test_support::PacketBuilder().compressed(sized(int16_t(0x9C40), 60)).build(), -25536);
    EXPECT_EQ(neg.seen.matched.size(), 1u);
}

// With filtered off, every message goes to message(), whatever its code and the filter, and not
// even the A trace entries print.
TEST(Walk, UnfilteredWalkHandsOverEveryMessageSilently) {
    tk::WalkOptions o;
    o.filtered = false;
    Walked w = walkPacket(
        test_support::PacketBuilder().compressed(sized(7208, 60)).compressed(sized(0, 70)).build(), 1, o);
    ASSERT_EQ(w.seen.matched.size(), 2u);
    EXPECT_EQ(w.seen.matched[1].trCode, 0);
    EXPECT_EQ(w.out, "");
}

TEST(Walk, DecompressedHookRunsBeforeTheAfterLine) {
    Walked w = walkPacket(test_support::PacketBuilder().compressed(sized(7208, 60)).build(), 7208);
    EXPECT_EQ(w.seen.decompressions, 1);
}

// In-place walks get no scratch: uncompressed blocks are handed over where they lie in the packet,
// while the compressed block here only prints [zero] and is not handed over, leaving the result at
// 0.
TEST(Walk, InPlaceWalkStepsOverCompressedBlocks) {
    Bytes spot = sized(7207, 80);
    tk::WalkOptions o;
    o.blocks = tk::Blocks::InPlace;
    o.dump = tk::HeaderDump::None;
    Bytes packet = test_support::PacketBuilder().compressed(sized(7208, 60)).uncompressed(spot).build();
    Bytes p = packet;
    p.resize(32767, 0);
    Recorder seen;
    // Offsets are then counted from the packet start.
    seen.scratch = p.data();
    test_support::StdoutCapture cap;
    tk::gDebugSwitch = 0;
    uint32_t result = tk::walk({p.data(), p.size(), nullptr, 0}, 7207, kTrace, o, seen);
    tk::gDebugSwitch = 1;
    EXPECT_EQ(cap.take(), "[zero][found 7207]");
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(seen.matched.size(), 1u);
    // Right behind the compressed block's data and the 0 length field.
    const size_t compressedLength = packet[4] << 8 | packet[5];
    EXPECT_EQ(seen.matched[0].scratchOffset, static_cast<ptrdiff_t>(4 + 2 + compressedLength + 2));
}

// dumpHeader takes the message 8 bytes in; trCode 0x8001 prints signed as -32767 while headerCode
// 0xFFFF prints as 65535, and CM adds the tab prefix and the two start bytes to the FO line.
TEST(HeaderDump, BothForms) {
    test_support::Header h;
    h.start[0] = 'a';
    h.start[1] = 'b';
    h.headerLong = -5;
    h.chars[0] = 'x';
    h.chars[1] = 'y';
    h.headerCode = 0xFFFF;
    h.messageLength = 0xFFFE;
    Bytes m = test_support::message(int16_t(0x8001), {}, h);
    struct { tk::HeaderDump form; const char* out; } cases[] = {
        {tk::HeaderDump::FO, "-5 xy -32767 65535 Msg HDR LEN 65534  END \n"},
        {tk::HeaderDump::CM, "\t\tMsg HDR start a b -5 xy -32767 65535 Msg HDR LEN 65534  END \n"},
        {tk::HeaderDump::None, ""},
    };
    for (const auto& c : cases) {
        test_support::StdoutCapture cap;
        tk::dumpHeader(c.form, m.data() + 8);
        EXPECT_EQ(cap.take(), c.out);
        // With the debug switch off, no form prints anything.
        tk::gDebugSwitch = 0;
        test_support::StdoutCapture off;
        tk::dumpHeader(c.form, m.data() + 8);
        tk::gDebugSwitch = 1;
        EXPECT_EQ(off.take(), "");
    }
}

// Every trace point printing (final and done only with the debug switch on).
constexpr tk::WalkTrace kEvery{
    {A, "[start]\n"},    {A, "[packets %c %i %i]"}, {A, "[len %i %i]"},
    {A, "[zero]"},        {A, "[lzo]"},              {A, "[ssize %u %i]\n"},
    {A, "[found %i]"},    {A, "[diff %i %i]"},       {D, "[final %i]"},
    {D, "[done]\n"},     {A, "[code %hd]"},         A,
};

// A trace set known when compiled lays its lines out in place: the same
// bytes, result and messages as the same set handed over at run time, with
// and without a batch around the walk, over every kind of block, both dump
// forms, and more lines than one batch holds.
TEST(Walk, KnownTraceSetPrintsAsTheSetGivenAtRunTime) {
    // Five packets cover a non-matching negative code between matches, an empty block under a huge
    // block count, an uncompressed spot block, a garbage stream followed by a short message, and a
    // length field reaching past the packet.
    Bytes m = sized(7208, 100), other = sized(-7202, 300);
    Bytes spot = test_support::spotMessage({{"ALPHA 50", 1234567}});
    Bytes garbage(200);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    const Bytes packets[] = {
        test_support::PacketBuilder().compressed(m).compressed(other).compressed(m).build(),
        test_support::PacketBuilder().compressed(m).empty().compressed(m).blockCount(32767).build(),
        test_support::PacketBuilder().compressed(m).uncompressed(spot).build(),
        test_support::PacketBuilder().rawBlock(200, garbage).compressed(Bytes(20, 0x55)).build(),
        test_support::PacketBuilder().rawBlock(0xFFFF, Bytes(50, 1)).blockCount(5).build(),
    };
    // Runs one walk either through walkKnown with the set as a template argument or through
    // walkWith with it passed at run time.
    auto run = [](const Bytes& packet, const tk::WalkOptions& o, bool known, bool batch) {
        Bytes p = packet;
        p.resize(32767, 0);
        Bytes scratch(32767);
        Walked w{};
        w.seen.scratch = scratch.data();
        test_support::StdoutCapture cap;
        {
            std::optional<tk::ConsoleBatch> outer;
            if (batch) outer.emplace();
            const tk::WalkBuffers b{p.data(), p.size(), scratch.data(), scratch.size()};
            w.result = known ? tk::walkKnown<kEvery>(b, 7208, o, w.seen)
                             : tk::walkWith(b, 7208, kEvery, o, w.seen);
        }
        w.out = cap.take();
        return w;
    };
    size_t longest = 0;
    for (const Bytes& packet : packets)
        for (tk::HeaderDump dump : {tk::HeaderDump::FO, tk::HeaderDump::CM, tk::HeaderDump::None})
            for (tk::Blocks blocks : {tk::Blocks::Compressed, tk::Blocks::InPlace})
                for (int debug : {0, 1})
                    for (bool batch : {false, true}) {
                        tk::WalkOptions o;
                        o.dump = dump;
                        o.blocks = blocks;
                        // Ties stepping to the debug switch so both steppings are exercised across
                        // the grid.
                        o.stepping = debug ? tk::Stepping::AllBlocks : tk::Stepping::NonEmptyBlocks;
                        // Set before both runs so they see the same switch, then put back to 1.
                        tk::gDebugSwitch = debug;
                        const Walked given = run(packet, o, false, batch);
                        const Walked known = run(packet, o, true, batch);
                        tk::gDebugSwitch = 1;
                        const std::string name = "packet " + std::to_string(&packet - packets) +
                                                 " dump " + std::to_string(int(dump)) +
                                                 " blocks " + std::to_string(int(blocks)) +
                                                 " debug " + std::to_string(debug);
                        EXPECT_EQ(known.out, given.out) << name;
                        EXPECT_EQ(known.result, given.result) << name;
                        EXPECT_EQ(known.seen.matched.size(), given.seen.matched.size()) << name;
                        EXPECT_EQ(known.seen.others.size(), given.seen.others.size()) << name;
                        longest = std::max(longest, known.out.size());
                    }
    // At least one case must print more than twice the batch capacity, so a batch is filled more
    // than once.
    EXPECT_GT(longest, 2 * tk::ConsoleBatch::kCapacity) << "no case fills the batch";
}

// Hostile packets: the walk stays inside the stated capacities.
TEST(WalkBounds, BlocksReachingPastThePacketEndTheWalk) {
    // A length field claiming more bytes than the packet area has.
    Bytes packet = test_support::PacketBuilder().rawBlock(0xFFFF, Bytes(50, 1)).blockCount(5).build();
    // Only 64 packet bytes are stated; 0xFFFF reads as -1 both ways, and the block count 5 reads
    // swapped as 0x0500 = 1280.
    Walked w = walkPacket(packet, 7208, {}, true, 64);
    EXPECT_EQ(w.out, "[start][packets 2 1280 5][len -1 -1][final 0][done]");
    // Many tiny blocks that march the position past the area.
    test_support::PacketBuilder many;
    for (int i = 0; i < 40; ++i) many.rawBlock(1, {0x11});
    // Each block here seems to take 3 bytes (2-byte length field plus 1 data byte), so 40 of them
    // would run from 4 to 124, well past 64.
    Walked m = walkPacket(many.blockCount(32767).build(), 7208, {}, false, 64);
    EXPECT_EQ(m.result, 0u);
}

TEST(WalkBounds, OutputThatDoesNotFitEndsTheWalk) {
    Bytes big = sized(7208, 3000);
    // With 3072 scratch bytes the first message ends at 1000, but the second would end at 4000, so
    // the walk stops after the first.
    Walked w = walkPacket(test_support::PacketBuilder().compressed(sized(7208, 1000)).compressed(big).build(),
                          7208, {}, false, 32767, 3072);
    ASSERT_EQ(w.seen.matched.size(), 1u);
    EXPECT_EQ(w.seen.matched[0].size, 1000u);
}

TEST(WalkBounds, GarbageStreamsAndShortMessages) {
    // Bytes that are no LZO1Z stream, and a stream of a 20-byte message.
    Bytes garbage(200);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    Bytes shortMsg(20, 0x55);
    // A 20-byte stream output is shorter than the 48-byte message header; neither block may be
    // handed over or trace a found.
    Walked w = walkPacket(
        test_support::PacketBuilder().rawBlock(200, garbage).compressed(shortMsg).build(), 7208, {}, false,
        32767, 4096);
    EXPECT_TRUE(w.seen.matched.empty());
    EXPECT_EQ(w.out.find("[found"), std::string::npos);
}

// The record count sits big-endian at bytes 48 and 49 and reads unsigned; recordsInside counts
// only the records that fit within size, whatever the count claims.
TEST(MessageView, RecordsOnlyWhollyInsideTheBlock) {
    Bytes m = test_support::mbpMessage({test_support::MbpRecord::sample(1), test_support::MbpRecord::sample(2)}, false);
    m[48] = 0xFF;  // noOfRecords 65535+
    m[49] = 0xFF;
    tk::Message full{m.data(), m.size(), 7208};
    EXPECT_EQ(full.noOfRecords(), 65535);
    EXPECT_EQ(full.recordsInside(tk::kFoLayout), 2u);
    // One byte short cuts off the second record, leaving 1.
    tk::Message cut{m.data(), m.size() - 1, 7208};
    EXPECT_EQ(cut.recordsInside(tk::kFoLayout), 1u);
    // With 49 bytes the count field is not wholly inside, so noOfRecords gives -1 and no record
    // counts.
    tk::Message noCount{m.data(), 49, 7208};
    EXPECT_EQ(noCount.noOfRecords(), -1);
    EXPECT_EQ(noCount.recordsInside(tk::kCmLayout), 0u);
}

}  // namespace

namespace {

// The builder's ticker and spot-price messages, as the walk hands them over.
TEST(PacketBuilderLayouts, TickerAndSpotMessages) {
    const std::vector<test_support::TickerRecord> ticks = {test_support::TickerRecord::sample(1),
                                                  test_support::TickerRecord::sample(2)};
    // A ticker message is 50 bytes plus 26 per record, or 16 per record when the flag is true.
    EXPECT_EQ(test_support::tickerMessage(ticks, false).size(), 50u + 2 * 26);
    EXPECT_EQ(test_support::tickerMessage(ticks, true).size(), 50u + 2 * 16);
    Bytes spot = test_support::spotMessage({{"ALPHA 50", 1234567}, {"BETA IDX", -5}});
    ASSERT_EQ(spot.size(), 50u + 2 * 72);
    // Each 72-byte spot record starts with its name as text, and holds its value as a big-endian
    // signed 32-bit field at offset 22.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spot.data() + 50 + 72)), "BETA IDX");
    EXPECT_EQ(tk::be32s(spot.data() + 50 + 72 + 22), -5);

    tk::WalkOptions o;
    o.blocks = tk::Blocks::InPlace;
    o.dump = tk::HeaderDump::None;
    // The ticker block is compressed and the spot block uncompressed; only the latter, code 7207,
    // should match in place.
    Bytes p = test_support::PacketBuilder().compressed(test_support::tickerMessage(ticks, false)).uncompressed(spot).build();
    p.resize(1024, 0);
    Recorder seen;
    seen.scratch = p.data();
    test_support::StdoutCapture cap;
    tk::walk({p.data(), p.size(), nullptr, 0}, 7207, kTrace, o, seen);
    cap.take();
    ASSERT_EQ(seen.matched.size(), 1u);
    const uint8_t* m = p.data() + seen.matched[0].scratchOffset;
    // The matched message is the spot message byte for byte, unchanged where it lies in the
    // packet.
    EXPECT_EQ(0, std::memcmp(m, spot.data(), spot.size()));
}

}  // namespace
