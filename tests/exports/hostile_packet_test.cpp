// Hostile packets through the exports, with every area fenced by an
// inaccessible page right behind its stated capacity: a read or write past
// it stops the test. Run in the sanitizer configuration as well.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/hostile_packets.h"
#include "support/library.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"

namespace {

using test_support::Bytes;
using test_support::FencedArea;

struct Areas {
    FencedArea packet{TICKORA_PACKET_CAPACITY, 0};
    FencedArea scratch{TICKORA_SCRATCH_CAPACITY};
    FencedArea table{TICKORA_TKTABLE_CAPACITY};

    void load(const Bytes& p) {
        std::memset(packet.data(), 0, packet.size());
        std::memcpy(packet.data(), p.data(), std::min(p.size(), packet.size()));
    }
};

int16_t countOf(const FencedArea& table) {
    int16_t count;
    std::memcpy(&count, table.data(), 2);
    return count;
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override { lib.setPrintDebug(0); }
    void TearDown() override { lib.setPrintDebug(1); }

    // Runs both readers (the debug switch on and off) over `p`.
    void runAll(const Bytes& p) {
        for (int debug : {0, 1}) {
            lib.setPrintDebug(debug);
            for (bool cm : {false, true}) {
                a.load(p);
                test_support::StdoutCapture quiet;
                auto* t = reinterpret_cast<TKTABLE*>(a.table.data());
                (cm ? lib.processMbpCm : lib.processMbp)(a.packet.chars(), a.scratch.chars(),
                                                         7208, t, 0, 0);
                quiet.take();
                EXPECT_GE(countOf(a.table), 0);
                EXPECT_LE(countOf(a.table), TICKORA_TKTABLE_MAX_ELEMENTS);
            }
        }
    }

    test_support::Library lib{"full"};
    Areas a;
};

TEST_F(Hostile, NoPacketReachesOutsideTheAreas) {
    for (const Bytes& p : test_support::hostilePackets(50)) runAll(p);
}

TEST_F(Hostile, RecordCountFarBeyondTheBlock) {
    for (bool cm : {false, true}) {
        Bytes m = test_support::mbpMessage({test_support::MbpRecord::sample(1), test_support::MbpRecord::sample(2)}, cm);
        m[48] = 0xFF;
        m[49] = 0xF0;
        Bytes p = test_support::PacketBuilder().compressed(m).build();
        a.load(p);
        test_support::StdoutCapture quiet;
        auto* t = reinterpret_cast<TKTABLE*>(a.table.data());
        (cm ? lib.processMbpCm : lib.processMbp)(a.packet.chars(), a.scratch.chars(), 7208, t, 0, 0);
        quiet.take();
        // Only the two records that lie in the block are stored.
        EXPECT_EQ(countOf(a.table), 2);
    }
}

TEST_F(Hostile, LargestMessagesFillTheTableWithoutOverrun) {
    // As many CM records as the scratch capacity can hold in one message.
    const std::vector<test_support::MbpRecord> recs = test_support::repeatingMbpRecords(TICKORA_TKTABLE_MAX_ELEMENTS);
    Bytes m = test_support::mbpMessage(recs, true);
    ASSERT_LE(m.size(), size_t{TICKORA_SCRATCH_CAPACITY});
    Bytes p = test_support::PacketBuilder().compressed(m).build();
    ASSERT_LE(p.size(), size_t{TICKORA_PACKET_CAPACITY});
    a.load(p);
    test_support::StdoutCapture quiet;
    auto* t = reinterpret_cast<TKTABLE*>(a.table.data());
    const int result = lib.processMbpCm(a.packet.chars(), a.scratch.chars(), 7208, t, 0, 0);
    quiet.take();
    EXPECT_EQ(countOf(a.table), TICKORA_TKTABLE_MAX_ELEMENTS);
    EXPECT_EQ(result, static_cast<int>(m.size()));
}

// A packet area holds what one datagram brings, and no more is read: a block
// ending on the capacity's last byte is decoded, a block reaching one byte
// past it ends the walk unread.
TEST_F(Hostile, BlocksEndAtThePacketCapacity) {
    Bytes noise(TICKORA_PACKET_CAPACITY);
    std::mt19937 rng(10240);
    for (auto& x : noise) x = static_cast<uint8_t>(rng());
    noise[0] = noise[1] = 0;  // the filler message announces no records
    const Bytes two = test_support::mbpMessage({test_support::MbpRecord::sample(1), test_support::MbpRecord::sample(2)}, false);
    const Bytes last = test_support::lzo1z(two);
    for (size_t beyond : {0, 1}) {
        SCOPED_TRACE(beyond ? "one byte beyond" : "ending on the last byte");
        const size_t filler =
            TICKORA_PACKET_CAPACITY - test_support::kFirstBlockBytes - 2 - last.size() + beyond;
        const test_support::Stream first = test_support::streamOfSize(filler, noise);
        Bytes p = test_support::PacketBuilder()
                      .rawBlock(static_cast<uint16_t>(first.bytes.size()), first.bytes)
                      .rawBlock(static_cast<uint16_t>(last.size()), last)
                      .build();
        ASSERT_EQ(p.size(), TICKORA_PACKET_CAPACITY + beyond);
        a.load(p);
        test_support::StdoutCapture quiet;
        auto* t = reinterpret_cast<TKTABLE*>(a.table.data());
        const int result = lib.processMbp(a.packet.chars(), a.scratch.chars(), 7208, t, 0, 0);
        quiet.take();
        EXPECT_EQ(countOf(a.table), beyond ? 0 : 2);
        EXPECT_EQ(result, static_cast<int>(beyond ? first.decompressed : two.size()));
    }
}

// A block whose output does not fit the scratch room left ends the walk
// uncounted: the result is the size of the last block handed over, 0 when
// none was.
TEST_F(Hostile, ResultAfterABlockCutShort) {
    const std::vector<test_support::MbpRecord> recs = test_support::repeatingMbpRecords(TICKORA_TKTABLE_MAX_ELEMENTS);
    const Bytes full = test_support::mbpMessage(recs, true);
    const Bytes one = test_support::mbpMessage({test_support::MbpRecord::sample(1)}, true);
    Bytes oversized = full;
    oversized.resize(TICKORA_SCRATCH_CAPACITY + 100, 0);
    const struct {
        Bytes packet;
        int result;
        int16_t count;
    } cases[] = {
        {test_support::PacketBuilder().compressed(full).compressed(one).build(), static_cast<int>(full.size()),
         TICKORA_TKTABLE_MAX_ELEMENTS},
        {test_support::PacketBuilder().compressed(oversized).build(), 0, 0},
        {test_support::PacketBuilder().compressed(one).compressed(oversized).build(),
         static_cast<int>(one.size()), 1},
    };
    for (const auto& c : cases) {
        a.load(c.packet);
        test_support::StdoutCapture quiet;
        auto* t = reinterpret_cast<TKTABLE*>(a.table.data());
        const int result = lib.processMbpCm(a.packet.chars(), a.scratch.chars(), 7208, t, 0, 0);
        quiet.take();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(countOf(a.table), c.count);
    }
}

}  // namespace
