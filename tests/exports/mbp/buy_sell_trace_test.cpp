// GetBuySell's packet trace file, byte for byte, at a fixed moment: the
// records in order, the file name of the day, and a file that cannot be
// opened costing nothing but its records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "trace/debug.h"
#include "trace/trace_file.h"
#include "exports/mbp/buy_sell.h"
#include "exports/mbp/reader_expect.h"
#include "support/fixed_clock.h"
#include "support/library.h"
#include "support/stdout_capture.h"
#include "tickora/tickora.h"

namespace {

using namespace reader_tests;

// Sets the fixed clock to one calendar moment; the trace file name and the "Current Time" console
// text follow it, so at(2016, 10, 18, ...) gives the stamp "18-10-16" (day, month, two-digit
// year).
void at(int y, int mo, int d, int h, int mi, int s) { test_support::FixedClock::at(y, mo, d, h, mi, s); }

// The trace file the readers write under SetUp's moment; every call on that day appends to this
// one file in the temporary current directory.
const std::string kFile = "PacketTraceLog_18-10-16.log";
// GetBuySell prints these two texts first, with nothing between "18-10-16" and "File Name" and no
// newline after; the debug lines follow directly.
const std::string kNameLines = "Current Time: 18-10-16File Name: PacketTraceLog_18-10-16";

struct Outcome {
    int32_t result;
    Bytes table;
    std::string out;
};

class BuySellTrace : public ::testing::Test {
protected:
    // Debug switch off, so the console shows only the lines printed regardless of it; TearDown
    // puts it back to 1 for the tests that follow.
    void SetUp() override {
        at(2016, 10, 18, 9, 5, 3);
        tk::gDebugSwitch = 0;
    }
    void TearDown() override {
        tk::gDebugSwitch = 1;
    }

    test_support::FixedClock clock_;

    // `scratchText`: what the scratch buffer holds before its first zero.
    Outcome run(const Bytes& packet, int32_t filter, const std::string& scratchText = "") {
        // The packet is zero-padded to the full capacity because the reader is handed the capacity
        // as the packet's size.
        packet_ = packet;
        packet_.resize(TICKORA_PACKET_CAPACITY, 0);
        scratch_.assign(TICKORA_SCRATCH_CAPACITY, 0);
        // Only the text is copied over the zeroed scratch, so the scratch holds `scratchText` up
        // to its first zero; the opening records quote that text.
        std::memcpy(scratch_.data(), scratchText.data(), scratchText.size());
        // The table starts as all sentinel bytes, so a test can tell written columns from
        // untouched ones.
        Outcome o{0, Bytes(TICKORA_BUY_SELL_TABLE_BYTES, kSentinel), {}};
        test_support::StdoutCapture cap;
        o.result =
            tk::getBuySell({packet_.data(), packet_.size(), scratch_.data(), scratch_.size()},
                           filter, o.table.data());
        // The capture is taken before returning so that `out` holds exactly this call's console
        // output.
        o.out = cap.take();
        return o;
    }

    // The trace file lands in this temporary directory; cwd.files() and slurp() read it back, and
    // a test may remove the directory itself.
    TempCwd cwd;
    Bytes packet_, scratch_;
};

// The closing record ends the file's records on every call, including a call that reads no block.
const std::string kDone = fileRecord("GetMBP Done closing method now!!");

// One matching record gives result 1 and six columns: token, LTP, price(0), price(5), quantity(0),
// quantity(5); the file gets the opening records, one decompression record and the four FOUND
// records, then the closing one.
TEST_F(BuySellTrace, FourteenRecordsForOneMatchingRecord) {
    const auto rec = samples(4, 1);
    const Outcome o = run(test_support::PacketBuilder().compressed(test_support::mbpMessage(rec, false)).build(),
                          7208, "scratch\nleft over");
    EXPECT_EQ(o.result, 1);
    const std::vector<Slot> cols = {col(0, kToken),   col(1, kLtp),        col(2, price(0)),
                                    col(3, price(5)), col(4, quantity(0)), col(5, quantity(5))};
    EXPECT_EQ(o.table, expectedTable(rec, false, cols, TICKORA_BUY_SELL_TABLE_BYTES));
    EXPECT_EQ(o.out, kNameLines + "\t\t GetLTP:FOUND trcode 7208\n");
    EXPECT_EQ(cwd.files(), std::vector<std::string>{kFile});
    EXPECT_EQ(
        slurp(kFile),
        packetTraceOpening("2", "scratch\nleft over", 1) + fileRecord("Decompression completed") +
            fileRecord("\t\t GetLTP:FOUND trcode 7208\n") +
            fileRecord("\t\t GetMBP:FOUND Records 1\n") +
            fileRecord("\t\t GetMBP:FOUND Token 32769\n") +
            fileRecord("\t\t GetMBP:FOUND LTP " + std::to_string(rec[0].lastTradedPrice) + "\n") +
            kDone);
}

// Filter 7211 matches neither message: each block gets its decompression record and then one skip
// record naming its code and the filter, the result is 0 and the table stays all sentinel.
TEST_F(BuySellTrace, OtherCodesAreSkippedRecordByRecord) {
    const Bytes packet = test_support::PacketBuilder()
                             .compressed(test_support::mbpMessage(samples(1, 2), false, 7202))
                             .compressed(test_support::mbpMessage(samples(3, 1), false, 7208))
                             .build();
    const Outcome o = run(packet, 7211);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.table, Bytes(TICKORA_BUY_SELL_TABLE_BYTES, kSentinel));
    const std::string skipped = "Skipped as different tr code was recieved ::: trCode[";
    EXPECT_EQ(slurp(kFile), packetTraceOpening("2", "", 2) + fileRecord("Decompression completed") +
                                fileRecord(skipped + "7202]\tfilterTrCode[7211]\n") +
                                fileRecord("Decompression completed") +
                                fileRecord(skipped + "7208]\tfilterTrCode[7211]\n") + kDone);
}

// Block count 0 and three empty blocks both leave only the opening records (which state the count)
// and the closing record, with no decompression records between them.
TEST_F(BuySellTrace, NoBlockReadStillWritesTheOpeningAndClosingRecords) {
    test_support::PacketBuilder empties;
    for (int i = 0; i < 3; ++i) empties.empty();
    struct {
        Bytes packet;
        int blockCount;
    } cases[] = {{test_support::PacketBuilder().blockCount(0).build(), 0}, {empties.build(), 3}};
    for (const auto& c : cases) {
        // Removed between cases because calls append; otherwise the second case would read both
        // cases' records.
        std::remove(kFile.c_str());
        const Outcome o = run(c.packet, 7208);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(slurp(kFile), packetTraceOpening("2", "", c.blockCount) + kDone) << c.blockCount;
    }
}

// A second call on the same day appends the same bytes again; one after midnight starts the next
// day's file, whose content equals the first call's, so the records themselves carry no time of
// day.
TEST_F(BuySellTrace, CallsAppendAndTheDayNamesTheFile) {
    const Bytes packet =
        test_support::PacketBuilder().compressed(test_support::mbpMessage(samples(1, 1), false)).build();
    at(2016, 10, 18, 23, 59, 59);
    run(packet, 7208);
    const std::string first = slurp(kFile);
    run(packet, 7208);
    EXPECT_EQ(slurp(kFile), first + first);
    at(2016, 10, 19, 0, 0, 1);
    const Outcome o = run(packet, 7208);
    EXPECT_EQ(o.out.rfind("Current Time: 19-10-16File Name: PacketTraceLog_19-10-16", 0), 0u);
    EXPECT_EQ(slurp("PacketTraceLog_19-10-16.log"), first);
    EXPECT_EQ(cwd.files(), (std::vector<std::string>{kFile, "PacketTraceLog_19-10-16.log"}));
}

// Packet and scratch without a zero byte within their capacities: the
// leading texts end at the capacities, read through fenced areas.
TEST_F(BuySellTrace, LeadingTextsStopAtTheCapacities) {
    // Both areas hold no zero byte within their capacities; zeroing bytes 2 and 3 sets the block
    // count to 0 and ends the packet's text after the two leading 'P's, giving "StrLen = 2", while
    // the scratch text runs to its capacity.
    test_support::FencedArea packet(TICKORA_PACKET_CAPACITY, 'P'), scratch(TICKORA_SCRATCH_CAPACITY, 'S');
    packet.data()[2] = 0;  // block count 0: the text of the packet is "PP"
    packet.data()[3] = 0;
    Bytes table(TICKORA_BUY_SELL_TABLE_BYTES, kSentinel);
    test_support::StdoutCapture cap;
    tk::getBuySell({packet.data(), packet.size(), scratch.data(), scratch.size()}, 7208,
                   table.data());
    cap.take();
    const std::string text = slurp(kFile);
    EXPECT_EQ(text.rfind(fileRecord("Length Of Input Buffer With StrLen = 2"), 0), 0u);
    EXPECT_NE(text.find(fileRecord("Length Of Input UnComp Buffer With StrLen = 32767") +
                        fileRecord("Uncomp Buffer : ") +
                        fileRecord(std::string(TICKORA_SCRATCH_CAPACITY, 'S'))),
              std::string::npos);
}

// With the current directory gone, the records are lost and nothing else:
// same table, same result, same console.
TEST_F(BuySellTrace, RemovedDirectoryCostsOnlyTheRecords) {
    // Three records written with the file available, then the file and the directory are removed;
    // rmdir needs the directory empty, hence the file goes first.
    const auto recs = samples(1, 3);
    const Bytes packet = test_support::PacketBuilder().compressed(test_support::mbpMessage(recs, false)).build();
    const Outcome written = run(packet, 7208);
    ASSERT_EQ(std::remove(kFile.c_str()), 0);
    ASSERT_EQ(rmdir(cwd.path().c_str()), 0);
    const Outcome lost = run(packet, 7208);
    // Result, table and console match the run that wrote its file, and no file appears: only the
    // records are lost.
    EXPECT_EQ(lost.result, 3);
    EXPECT_EQ(lost.result, written.result);
    EXPECT_EQ(lost.table, written.table);
    EXPECT_EQ(lost.out, written.out);
    EXPECT_NE(access(kFile.c_str(), F_OK), 0);
}

}  // namespace
