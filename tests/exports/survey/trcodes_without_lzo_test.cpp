// GetTrCodesWithoutLzo: the capture log of profile capture, byte for byte
// with the time of its framed record masked, its console lines with the debug
// switch off and on, and the silent stub of profile capture-stub.
#include <gtest/gtest.h>
#include <unistd.h>

#include "exports/survey/survey_expect.h"

namespace {

using namespace survey_tests;
using namespace std::string_literals;

class Capture : public ::testing::Test {
protected:
    struct Outcome {
        Call call;
        std::vector<std::string> files;
        std::string log;  // times masked
    };

    Outcome capture(const test_support::Library& lib, const Bytes& packet, int debug) {
        clearDir(cwd);
        const char* p = area.load(packet);
        Outcome o;
        o.call = run(lib, debug, [&] {
            return lib.bind<PacketOnlyFn>("GetTrCodesWithoutLzo")(p, debug ? -1 : 0x5A5A);
        });
        o.files = cwd.files();
        o.log = reader_tests::maskLogTimes(reader_tests::slurp(captureLogName(o.call.day)));
        return o;
    }

    reader_tests::TempCwd cwd;
    PacketArea area;
};

TEST_F(Capture, EveryPacket) {
    test_support::Library lib("capture");
    for (const SpotScenario& s : spotScenarios())
        for (int debug : {0, 1}) {
            SCOPED_TRACE(std::string(s.name) + ", debug " + std::to_string(debug));
            const Outcome o = capture(lib, s.packet, debug);
            if (o.call.midnight) GTEST_SKIP() << "midnight passed during a call";
            EXPECT_EQ(o.call.result, 1);
            EXPECT_EQ(o.call.console, captureConsole(s, debug, o.call.day));
            EXPECT_EQ(o.files, std::vector<std::string>{captureLogName(o.call.day)});
            EXPECT_EQ(o.log, captureLog(s));
        }
}

// One uncompressed spot-price message, written out; a second call appends.
TEST_F(Capture, SpotPriceMessageWrittenOut) {
    test_support::Library lib("capture");
    const Bytes packet =
        PacketBuilder().uncompressed(test_support::spotMessage(recordsOf(alphaBeta()))).build();
    const std::string log =
        "==============================\r\n"
        "Log Time    : dd/mm/yy hh:mm:ss\r\n"
        "---> Log Message  \r\n"
        "Starting Get Ticker\0\r\n"
        "<--- Log Message  \r\n"
        "==============================\r\n"
        "No of packets = 1\0\r\n"
        "Uncompressed  packet found going for 7207/03\0\r\n"
        "Found trCode without compression = 7207\0\r\n"s;
    const Outcome o = capture(lib, packet, 1);
    if (o.call.midnight) GTEST_SKIP() << "midnight passed during the call";
    EXPECT_EQ(o.call.result, 1);
    EXPECT_EQ(o.log, log);
    EXPECT_EQ(o.call.console, "Current Time: " + o.call.day + "File Name: TrCodeCapturesWComp_" +
                                  o.call.day +
                                  "\t GetLTP: compresed len should be > 0 0 0\n"
                                  "\t\tProcessMBPEQ:final uncompress size0 \n"
                                  "ProcessMBPEQ:DONE\n");
    const Call again = run(lib, 0, [&] {
        return lib.bind<PacketOnlyFn>("GetTrCodesWithoutLzo")(area.load(packet), 0);
    });
    if (again.midnight || again.day != o.call.day) GTEST_SKIP() << "midnight passed";
    EXPECT_EQ(again.console,
              "Current Time: " + again.day + "File Name: TrCodeCapturesWComp_" + again.day);
    EXPECT_EQ(reader_tests::maskLogTimes(reader_tests::slurp(captureLogName(again.day))), log + log);
}

// A length field of 0x8000 is negative: the spot-price readers read the
// message behind it in place, the capture steps over it as a compressed
// block of 32768 bytes, which leaves the packet, so its walk ends.
TEST_F(Capture, LengthField8000ReadInPlaceBySpotReadersSteppedOverByCapture) {
    const Bytes packet = PacketBuilder()
                             .blockCount(2)
                             .rawBlock(0x8000, test_support::spotMessage(recordsOf(alphaBeta())))
                             .build();
    test_support::Library full("full"), lib("capture");
    FencedArea text(67, kSentinel);
    const Call read = run(full, 0, [&] {
        return full.bind<ReadFn>("ReadSpotPrice")(text.chars(), area.load(packet), 0);
    });
    EXPECT_EQ(read.result, 2);
    EXPECT_EQ(std::string(text.chars(), 24), "ALPHA50=512,BETAIDX=-5,\0"s);

    const Outcome o = capture(lib, packet, 1);
    if (o.call.midnight) GTEST_SKIP() << "midnight passed during the call";
    EXPECT_EQ(o.call.result, 1);
    EXPECT_EQ(o.log, framedRecord("Starting Get Ticker") +
                         "No of packets = 2\0\r\nCompressed packet found skipping\0\r\n"s);
    EXPECT_EQ(o.call.console, "Current Time: " + o.call.day + "File Name: TrCodeCapturesWComp_" +
                                  o.call.day +
                                  "\t GetLTP: compresed len should be > 0 -32768 128\n"
                                  "\t\tProcessMBPEQ:final uncompress size0 \n"
                                  "ProcessMBPEQ:DONE\n");
}

// A capture log that cannot be written costs only its records.
TEST_F(Capture, UnwritableLogCostsOnlyItsRecords) {
    test_support::Library lib("capture");
    const SpotScenario& s = spotScenarios()[1];  // a compressed block, then the message
    char tmpl[] = "/tmp/tickora-gone-XXXXXX";
    const std::string gone = mkdtemp(tmpl);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    const Call c = run(lib, 1, [&] {
        return lib.bind<PacketOnlyFn>("GetTrCodesWithoutLzo")(area.load(s.packet), 0);
    });
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    if (c.midnight) GTEST_SKIP() << "midnight passed during the call";
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.console, captureConsole(s, true, c.day));
}

// The stub returns 0, reads neither argument (a null packet is fine), writes
// no file and prints nothing, whatever the debug switch says.
TEST_F(Capture, StubIsSilent) {
    test_support::Library lib("capture-stub");
    for (int debug : {0, 1}) {
        for (const SpotScenario& s : spotScenarios()) {
            SCOPED_TRACE(std::string(s.name) + ", debug " + std::to_string(debug));
            const Outcome o = capture(lib, s.packet, debug);
            EXPECT_EQ(o.call.result, 0);
            EXPECT_EQ(o.call.console, "");
            EXPECT_TRUE(o.files.empty());
        }
        const Call c = run(
            lib, debug, [&] { return lib.bind<PacketOnlyFn>("GetTrCodesWithoutLzo")(nullptr, 1); });
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.console, "");
        EXPECT_TRUE(cwd.files().empty());
    }
}

}  // namespace
