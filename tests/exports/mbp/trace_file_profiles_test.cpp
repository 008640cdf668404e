// Which profiles leave a dated trace file: GetBuySell appends its packet
// trace to the file of the day in the profiles that carry the current
// version; mbp-only and minimal leave none, whatever the host calls.
#include <gtest/gtest.h>

#include "exports/mbp/reader_expect.h"
#include "support/library.h"
#include "support/stdout_capture.h"

namespace {

using namespace reader_tests;

using Reader = int32_t(const char*, char*, int32_t, int32_t, int32_t, void*);
using Ltp2Fn = int32_t(const char*, char*, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t);

// Pads with zero bytes up to TICKORA_PACKET_CAPACITY, so each export is handed a buffer of that
// full size whatever length the builder produced.
Bytes padded(Bytes p) {
    p.resize(TICKORA_PACKET_CAPACITY, 0);
    return p;
}

TEST(TraceFileProfiles, GetBuySellAppendsToTheFileOfTheDay) {
    const auto rec = samples(2, 1);
    const Bytes packet =
        padded(test_support::PacketBuilder().compressed(test_support::mbpMessage(rec, false)).build());
    // The whole content the day's file must hold after one GetBuySell call: the trace opening,
    // then each record in order, ending with the closing record.
    const std::string expected =
        packetTraceOpening("2", "", 1) + fileRecord("Decompression completed") +
        fileRecord("\t\t GetLTP:FOUND trcode 7208\n") +
        fileRecord("\t\t GetMBP:FOUND Records 1\n") +
        fileRecord("\t\t GetMBP:FOUND Token 32769\n") +
        fileRecord("\t\t GetMBP:FOUND LTP " + std::to_string(rec[0].lastTradedPrice) + "\n") +
        fileRecord("GetMBP Done closing method now!!");
    for (const char* profile : {"full", "capture", "capture-stub", "ticker-lite"}) {
        SCOPED_TRACE(profile);
        // A fresh working directory per profile, so cwd.files() sees only what this profile's call
        // created.
        TempCwd cwd;
        test_support::Library lib(profile);
        lib.setPrintDebug(0);
        Bytes scratch(TICKORA_SCRATCH_CAPACITY, 0);
        Bytes table(TICKORA_BUY_SELL_TABLE_BYTES, kSentinel);
        // The day is read before the call so the file name can be predicted; if the date changes
        // during the call, the name no longer matches, which the skip below catches.
        const std::string day = today();
        test_support::StdoutCapture cap;
        const int32_t rows = lib.bind<Reader>("GetBuySell")(
            reinterpret_cast<const char*>(packet.data()), reinterpret_cast<char*>(scratch.data()),
            7208, 0, 0, table.data());
        const std::string out = cap.take();
        // The debug switch is restored before any check or skip, so a failure or skip never leaves
        // it off.
        lib.setPrintDebug(1);
        if (today() != day) GTEST_SKIP() << "midnight passed during the call";
        EXPECT_EQ(rows, 1);
        const std::string name = "PacketTraceLog_" + day + ".log";
        // Even with the debug switch off, the console gets the time and file-name header and the
        // GetLTP line, with no separator between the first two parts; the other records go to the
        // file only.
        EXPECT_EQ(out, "Current Time: " + day + "File Name: PacketTraceLog_" + day +
                           "\t\t GetLTP:FOUND trcode 7208\n");
        // Exactly one file, named after the day, is the only thing the call leaves behind.
        EXPECT_EQ(cwd.files(), std::vector<std::string>{name});
        EXPECT_EQ(slurp(name), expected);
    }
}

TEST(TraceFileProfiles, MbpOnlyAndMinimalLeaveNoFile) {
    const char* readers[] = {"GetLTP",       "GetLTPEQ",      "GetLtpLtqVtt",
                             "GetMBP",       "GetMBPEQ",      "GetBuySell",
                             "GetBuySellEQ", "GetIvAnalysis", "GetIvAnalysisEQ"};
    // A packet with one compressed message, one built with the message flag set and marked empty,
    // and one whose block count is zero.
    Bytes packets[] = {
        padded(test_support::PacketBuilder().compressed(test_support::mbpMessage(samples(1, 2), false)).build()),
        padded(
            test_support::PacketBuilder().compressed(test_support::mbpMessage(samples(1, 2), true)).empty().build()),
        padded(test_support::PacketBuilder().blockCount(0).build()),
    };
    for (const char* profile : {"mbp-only", "minimal"}) {
        SCOPED_TRACE(profile);
        TempCwd cwd;
        test_support::Library lib(profile);
        Bytes scratch(TICKORA_SCRATCH_CAPACITY, 0);
        // One sentinel-filled table shared by every call; its contents are not checked, only files
        // and console output.
        Bytes table(TICKORA_TKTABLE_CAPACITY, kSentinel);
        std::string out;
        int calls = 0;
        for (int debug : {0, 1}) {
            lib.setPrintDebug(debug);
            for (Bytes& p : packets) {
                char* pc = reinterpret_cast<char*>(p.data());
                char* sc = reinterpret_cast<char*>(scratch.data());
                test_support::StdoutCapture cap;
                // lib.find returns null for exports a profile lacks, so only the readers present
                // are called and counted.
                for (const char* name : readers)
                    if (auto* f = reinterpret_cast<Reader*>(lib.find(name))) {
                        f(pc, sc, 7208, 0, 0, table.data());
                        ++calls;
                    }
                auto* t = reinterpret_cast<int32_t*>(table.data());
                // The same pointer serves as both int32_t outputs, since only side effects are
                // checked.
                lib.bind<Ltp2Fn>("GetLTP2")(pc, sc, 7208, 0, 0, t, t, 0);
                lib.processMbp(pc, sc, 7208, reinterpret_cast<TKTABLE*>(table.data()), 0, 0);
                lib.processMbpCm(pc, sc, 7208, reinterpret_cast<TKTABLE*>(table.data()), 0, 0);
                out += cap.take();
            }
        }
        lib.setPrintDebug(1);
        // Proves at least one reader ran, so the empty-directory check below is not vacuous.
        EXPECT_GT(calls, 0);
        EXPECT_EQ(cwd.files(), std::vector<std::string>{});
        EXPECT_EQ(out.find("Current Time"), std::string::npos);
        EXPECT_EQ(out.find("File Name"), std::string::npos);
    }
}

}  // namespace
