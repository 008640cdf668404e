// ProcessMBP and ProcessMBP_CM: TKTABLE bytes, results and console lines.
#include <gtest/gtest.h>

#include <cstring>

#include "support/library.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"
#include "exports/mbp/tktable_expect.h"

namespace {

using test_support::Bytes;
using test_support::MbpRecord;
using reader_tests::expectedElement;
using reader_tests::put;

// Tables start filled with 0xCD, so any byte that a call leaves unwritten can be told apart from
// one it wrote.
constexpr unsigned char kSentinel = 0xCD;


// The table after a call that stored `records` (trCode 7208) into a
// sentinel-filled area of `size` bytes.
Bytes expectedTable(const std::vector<MbpRecord>& records, bool cm, size_t size) {
    Bytes t(size, kSentinel);
    // Elements sit 214 bytes apart, but each expected element is 216 bytes long, so its last two
    // bytes land on the next element's bytes 0-1. Skipping bytes 0-1 keeps them: element 1's bytes
    // 0-1 at 214-215 hold element 0's bytes 214-215.
    for (size_t n = 0; n < records.size(); ++n) {
        Bytes e = expectedElement(records[n], 7208, cm);
        // Bytes 0-1 (Count or the previous LowPrice), 21 and 184-199 are
        // not the element's to write.
        for (size_t i = 2; i < 216; ++i)
            if (i != 21 && (i < 184 || i > 199)) t[214 * n + i] = e[i];
    }
    // Count goes into the first two bytes last, which is safe because element 0 never writes its
    // bytes 0-1. For five records the table starts 05 00.
    const uint16_t count = static_cast<uint16_t>(records.size());
    std::memcpy(t.data(), &count, 2);
    return t;
}

// Each depth entry yields four lines, in the order quantity, price, orders, flag, each prefixed by
// three tabs and the printer's name.
std::string depthLines(const std::string& who, const MbpRecord& r) {
    std::string s;
    for (const auto& d : r.depth)
        for (int v : {d.quantity, d.price, int(d.orders), int(d.flag)})
            s += "\t\t\t" + who + ":mbinfo " + std::to_string(v) + " \n";
    return s;
}

// The banner line closes a record's trace, carrying its token between the arrows.
std::string banner(const std::string& who, int token) {
    return "\t\t\t" + who + ":token :\t>>>>>> " + std::to_string(token) + " <<<<<<<<<< \n";
}

struct Outcome {
    int result;
    Bytes table;
    std::string out;
};

class ProcessMbp : public ::testing::Test {
protected:
    // Each test starts with debug off, so only the lines printed regardless of the switch appear.
    // Tests that need the full trace turn it on themselves, and TearDown puts it back to 1.
    void SetUp() override { lib.setPrintDebug(0); }
    void TearDown() override { lib.setPrintDebug(1); }

    // The packet is padded with zeros to 32768 bytes, and the scratch is filled with 0x11. The
    // table defaults to eight 214-byte elements of sentinel. Stdout is captured only around the
    // call, and cm chooses processMbpCm.
    Outcome run(const Bytes& packet, int filter, int printOnly = 0, bool cm = false,
            short reserved = 0, size_t tableSize = 214 * 8) {
        Bytes p = packet;
        p.resize(32768, 0);
        Bytes scratch(32768, 0x11);
        Outcome r{0, Bytes(tableSize, kSentinel), {}};
        test_support::StdoutCapture cap;
        auto* t = reinterpret_cast<TKTABLE*>(r.table.data());
        char* pc = reinterpret_cast<char*>(p.data());
        char* sc = reinterpret_cast<char*>(scratch.data());
        r.result = cm ? lib.processMbpCm(pc, sc, filter, t, printOnly, reserved)
                      : lib.processMbp(pc, sc, filter, t, printOnly, reserved);
        r.out = cap.take();
        return r;
    }

    test_support::Library lib{"full"};
};

const std::vector<MbpRecord> kTwo = {MbpRecord::sample(1), MbpRecord::sample(2)};

TEST_F(ProcessMbp, StoresEveryRecordAndPrintsTheAlwaysLines) {
    Bytes msg = test_support::mbpMessage(kTwo, false);
    Outcome r = run(test_support::PacketBuilder().compressed(msg).build(), 7208);
    // The result is the size of the decompressed message, not a count of records.
    EXPECT_EQ(r.result, static_cast<int>(msg.size()));
    EXPECT_EQ(r.table, expectedTable(kTwo, false, r.table.size()));
    const std::string who = "PrintBroadCastOnlyMBP";
    EXPECT_EQ(r.out, "\t\tProcessMBP:FOUND trcode 7208\n" + depthLines(who, kTwo[0]) +
                         banner(who, kTwo[0].token) + depthLines(who, kTwo[1]) +
                         banner(who, kTwo[1].token));
}

TEST_F(ProcessMbp, PrintOnlyTokenLimitsTheTraceNotTheTable) {
    Bytes packet = test_support::PacketBuilder().compressed(test_support::mbpMessage(kTwo, false)).build();
    // With printOnly set to the second token, both records still reach the table and both still
    // print depth lines. Only that token's record adds the "printing only" line and a banner.
    Outcome r = run(packet, 7208, kTwo[1].token);
    EXPECT_EQ(r.table, expectedTable(kTwo, false, r.table.size()));
    const std::string who = "PrintBroadCastOnlyMBP";
    EXPECT_EQ(r.out, "\t\tProcessMBP:FOUND trcode 7208\n" + depthLines(who, kTwo[0]) +
                         depthLines(who, kTwo[1]) + "\t\t\t" + who + ":printing only " +
                         std::to_string(kTwo[1].token) + "\n" + banner(who, kTwo[1].token));
}

TEST_F(ProcessMbp, OtherCodeLeavesTheTableButTheResultIsTheBlockSize) {
    Bytes msg = test_support::mbpMessage(kTwo, false);
    // The message carries 7208 but the filter asks for 7202. The block is still decompressed and
    // its size returned, while no element is written.
    Outcome r = run(test_support::PacketBuilder().compressed(msg).build(), 7202);
    EXPECT_EQ(r.result, static_cast<int>(msg.size()));
    Bytes expected(r.table.size(), kSentinel);
    expected[0] = expected[1] = 0;  // Count is reset by every call
    EXPECT_EQ(r.table, expected);
    EXPECT_EQ(r.out, "\t\tProcessMBP:differnt trcode 7208 == 7202\n");
}

TEST_F(ProcessMbp, TwoMessagesFollowEachOtherInTheTable) {
    std::vector<MbpRecord> three = {MbpRecord::sample(3), MbpRecord::sample(4),
                                    MbpRecord::sample(5)};
    Bytes packet = test_support::PacketBuilder()
                       .compressed(test_support::mbpMessage(kTwo, false))
                       .compressed(test_support::mbpMessage(three, false))
                       .build();
    Outcome r = run(packet, 7208);
    std::vector<MbpRecord> all = kTwo;
    all.insert(all.end(), three.begin(), three.end());
    EXPECT_EQ(r.table, expectedTable(all, false, r.table.size()));
    uint16_t count;
    std::memcpy(&count, r.table.data(), 2);
    // Count is 5, not 3: it accumulates across both messages of one call rather than restarting
    // with each message.
    EXPECT_EQ(count, 5);
    int32_t low3;
    // 854 = 3 * 214 + 212. LowPrice takes element bytes 212-215, so its top half sits where
    // element 4 begins at 856. all[3] is three[1], which is why the comparison uses three[1].
    std::memcpy(&low3, r.table.data() + 854, 4);  // element 3's LowPrice
    EXPECT_EQ(low3, three[1].lowPrice);
    int16_t trCode4;
    std::memcpy(&trCode4, r.table.data() + 856 + 2, 2);  // element 4 starts at 856
    EXPECT_EQ(trCode4, 7208);
    // The second message's depth lines show its own entries.
    const std::string who = "PrintBroadCastOnlyMBP";
    std::string expected = "\t\tProcessMBP:FOUND trcode 7208\n";
    // Each message prints its own FOUND line, followed by the traces of only its own records.
    for (size_t i = 0; i < 2; ++i) expected += depthLines(who, all[i]) + banner(who, all[i].token);
    expected += "\t\tProcessMBP:FOUND trcode 7208\n";
    for (size_t i = 2; i < 5; ++i) expected += depthLines(who, all[i]) + banner(who, all[i].token);
    EXPECT_EQ(r.out, expected);
}

TEST_F(ProcessMbp, CmTokenIsReadWithoutSign) {
    MbpRecord rec = MbpRecord::sample(7);
    // 0x8001 read as an unsigned 16-bit token gives 32769; as a signed one it would give -32767.
    rec.token = 0x8001;
    Bytes msg = test_support::mbpMessage({rec}, true);
    // Debug is switched on so that the per-record "token" line is printed.
    lib.setPrintDebug(1);
    Outcome r = run(test_support::PacketBuilder().compressed(msg).build(), 7208, 0, true);
    EXPECT_EQ(r.table, expectedTable({rec}, true, r.table.size()));
    int32_t token;
    std::memcpy(&token, r.table.data() + 4, 4);
    EXPECT_EQ(token, 32769);
    EXPECT_NE(r.out.find("\t\t\tPrintBroadCastOnlyMBP_CM:token 32769 \n"), std::string::npos);
    EXPECT_NE(r.out.find(banner("PrintBroadCastOnlyMBP_CM", 32769)), std::string::npos);
}

// Every line of a call with the debug switch on, in both layouts.
TEST_F(ProcessMbp, DebugOnPrintsTheWholeTraceInOrder) {
    for (bool cm : {false, true}) {
        MbpRecord rec = MbpRecord::sample(9);
        rec.totalBuyQuantity = 100.0;
        Bytes msg = test_support::mbpMessage({rec}, cm);
        Bytes packet = test_support::PacketBuilder().tag('2').compressed(msg).build();
        // The compressed length is bytes 4-5 of the packet. The trace prints it both big-endian
        // and as a signed little-endian value, so both forms are derived here.
        const int clen = packet[4] << 8 | packet[5];
        const int clenLe = static_cast<int16_t>(packet[5] << 8 | packet[4]);
        lib.setPrintDebug(1);
        Outcome r = run(packet, 7208, 0, cm);
        const std::string n = cm ? "ProcessMBP_CM" : "ProcessMBP";
        const std::string walkName = cm ? "rocessMBP_CM" : "ProcessMBP";
        const std::string who = cm ? "PrintBroadCastOnlyMBP_CM" : "PrintBroadCastOnlyMBP";
        const std::string size = std::to_string(msg.size());
        // Only the CM layout prefixes the header dump with "Msg HDR start H S". The length printed
        // is the message size minus 8.
        const std::string dump = std::string(cm ? "\t\tMsg HDR start H S " : "") +
                                 "123456 CH 7208 4321 Msg HDR LEN " +
                                 std::to_string(msg.size() - 8) + "  END \n";
        // In the CM layout the token is widened as uint16, matching what the table holds.
        const int token = cm ? uint16_t(rec.token) : rec.token;
        std::string expected =
            "\n" + walkName + ":START\n" + "\t" + walkName + ": 2 256  packets 1\n" + "\t\t" +
            walkName + ": compresed len should be > 0 " + std::to_string(clen) + " " +
            std::to_string(clenLe) + "\n" + "\t\t" + n + ":lzoing.. " + "\t\t" + n + ":ssize " +
            size + " errcode 0\n" + dump + "\t\t" + n + ":FOUND trcode 7208\n" + "\t\t" + who +
            ":noOfRecords 1 \n" + "\t\t\t" + who + ":token " + std::to_string(token) + " \n" +
            depthLines(who, rec) + "\t\t\t" + who + ":bigTotalBuyQuantity 100 \n" +
            banner(who, token) + "  \t\t\t" + who + ":BookType :\t" +
            std::to_string(rec.bookType) + " \n" + "  \t\t\t" + who + ":TradingStatus :\t" +
            std::to_string(rec.tradingStatus) + " \n" + "  \t\t\t" + who + ":ClosingPrice :\t" +
            std::to_string(rec.closingPrice) + " \n" + "  \t\t\t" + who + ":OpenPrice :\t" +
            std::to_string(rec.openPrice) + " \n" +
            "  \t\t\tPrintBroadCastOnlyMBP:VolumeTradedToday :\t" +
            std::to_string(rec.volumeTradedToday) + " \n" + "\t\t" + n +
            ":final uncompress size" + size + " \n" + n + ":DONE\n";
        EXPECT_EQ(r.out, expected) << n;
    }
}

TEST_F(ProcessMbp, ReservedArgumentChangesNothing) {
    Bytes packet = test_support::PacketBuilder().compressed(test_support::mbpMessage(kTwo, true)).build();
    Outcome a = run(packet, 7208, 0, true, 0);
    // A reserved value of -12345 against 0 must leave the result, table bytes and output
    // identical.
    Outcome b = run(packet, 7208, 0, true, -12345);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.table, b.table);
    EXPECT_EQ(a.out, b.out);
}

TEST_F(ProcessMbp, NoRecordsAndNoBlocks) {
    // A message with no records still prints FOUND and sets Count to 0, while byte 2 keeps the
    // sentinel.
    Outcome r = run(test_support::PacketBuilder().compressed(test_support::mbpMessage({}, false)).build(), 7208);
    EXPECT_EQ(r.out, "\t\tProcessMBP:FOUND trcode 7208\n");
    EXPECT_EQ(r.table[0], 0);
    EXPECT_EQ(r.table[2], kSentinel);

    // With a block count of -32767 no block is walked: the result is 0 and nothing is printed.
    Outcome none = run(test_support::PacketBuilder().blockCount(-32767).build(), 7208);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.out, "");
}

}  // namespace
