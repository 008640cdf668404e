// The ticker log: what the table readers append to the day's ticker log when
// their log switch is on (1, and 65537 whose low 16 bits are 1), what the
// ticker-lite versions always append, and WriteTickerAndMarket's record per
// ticker field. File bytes are compared in order, byte for byte, with only
// the wall-clock time of framed and timed records masked.
#include <gtest/gtest.h>
#include <unistd.h>

#include "exports/ticker/ticker_expect.h"

namespace {

using namespace ticker_tests;

class TickerLog : public ::testing::Test {
protected:
    reader_tests::TempCwd cwd;
};

// One record of the log as the file holds it, written out: `text` with its
// line feeds already given as CR LF, the zero byte, CR LF.
std::string rec(const std::string& text) { return text + std::string(1, '\0') + "\r\n"; }

const std::string kFramedStart = "==============================\r\n"
                                 "Log Time    : dd/mm/yy hh:mm:ss\r\n"
                                 "---> Log Message  \r\n" +
                                 rec("Starting Get Ticker") +
                                 "<--- Log Message  \r\n"
                                 "==============================\r\n";

TEST_F(TickerLog, TablesOfEveryPacketWithTheLogOn) {
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        const bool lite = profile == "ticker-lite";
        for (Reader r : {Reader::New, Reader::NewCD, Reader::NewCM})
            for (const Scenario& s : scenarios())
                for (int32_t logSwitch : {1, 65537})
                    for (int debug : {0, 1})
                        if (!expectScenario(lib, {r, lite}, s, cwd.path(), logSwitch, debug))
                            GTEST_SKIP() << "midnight passed during a call";
    }
}

TEST_F(TickerLog, WriteTickerAndMarketOfEveryPacket) {
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        for (const Scenario& s : scenarios())
            for (int debug : {0, 1})
                if (!expectScenario(lib, {Reader::Write, false}, s, cwd.path(), 0, debug))
                    GTEST_SKIP() << "midnight passed during a call";
    }
}

// GetTickerAndMarketNew with the log on, one message of three records,
// written out: the framed start, the packet's and the scratch buffer's
// texts as handed over, two lines per record, both texts again (the scratch
// buffer now opens with the decompressed message) and the closing line.
TEST_F(TickerLog, NewWritesItsRecordsInOrder) {
    std::vector<TickerRecord> recs = records(1, 3);
    recs[0].token = 300;
    recs[1].marketType = 0xFFFF;
    const Bytes packet = test_support::PacketBuilder().compressed(test_support::tickerMessage(recs, false)).build();
    const std::string opening = rec("Length Of Input Buffer With StrLen = 1") +
                                rec("Input Buffer : ") + rec("2") +
                                rec("Length Of Input UnComp Buffer With StrLen = 11") +
                                rec("Uncomp Buffer : ") + rec("handed-over");
    const std::string lines = rec("Token[0] = 300") + rec("MarketType[0] = " + std::to_string(recs[0].marketType)) +
                              rec("Token[1] = " + std::to_string(recs[1].token)) + rec("MarketType[1] = 65535") +
                              rec("Token[2] = " + std::to_string(recs[2].token)) +
                              rec("MarketType[2] = " + std::to_string(recs[2].marketType));
    const std::string closing = rec("Length Of Input Buffer With StrLen = 1") +
                                rec("Input Buffer : ") + rec("2") +
                                rec("Length Of Input UnComp Buffer With StrLen = 12") +
                                rec("Uncomp Buffer : ") + rec("PREFIX01HS\xBE\xEF") +
                                rec("Get Ticker Over\r\n*****************");
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        const bool lite = profile == "ticker-lite";
        const Outcome o = call(lib, Reader::New, cwd.path(), packet, "handed-over", 7202, 1, 0);
        if (o.midnight) GTEST_SKIP() << "midnight passed during the call";
        EXPECT_EQ(o.result, 3);
        EXPECT_EQ(o.files, std::vector<std::string>{"TickerDataLog_" + o.day + ".log"});
        EXPECT_EQ(o.log, kFramedStart + opening + lines + (lite ? "" : closing));
    }
}

// GetTickerAndMarketNewCD notes every decompressed message's code before
// comparing it, matching or not.
TEST_F(TickerLog, NewCDNotesEveryCode) {
    const Bytes packet = test_support::PacketBuilder()
                             .compressed(test_support::mbpMessage({test_support::MbpRecord::sample(1)}, false))
                             .compressed(test_support::tickerMessage({}, false, 7203))
                             .compressed(test_support::tickerMessage({TickerRecord::sample(4)}, false))
                             .build();
    const std::string middle = rec("\r\nFound TrCode = 7208\r\n") + rec("\r\nFound TrCode = 7203\r\n") +
                               rec("\r\nFound TrCode = 7202\r\n") + rec("Token[0] = 50004") +
                               rec("MarketType[0] = 1");
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        const Outcome o = call(lib, Reader::NewCD, cwd.path(), packet, "", 7202, 65537, 0);
        if (o.midnight) GTEST_SKIP() << "midnight passed during the call";
        EXPECT_EQ(o.result, 1);
        const size_t from = o.log.find(middle);
        EXPECT_NE(from, std::string::npos) << o.log;
        EXPECT_EQ(o.log.find("Found TrCode", from + middle.size()), std::string::npos);
    }
}

// A block count of 0 or less: the current versions note it; the log still
// opens and closes.
TEST_F(TickerLog, NoBlocksNotesTheCount) {
    const Bytes packet = test_support::PacketBuilder().blockCount(-5).build();
    test_support::Library lib("full");
    const Outcome n = call(lib, Reader::New, cwd.path(), packet, "", 7202, 1, 0);
    if (n.midnight) GTEST_SKIP() << "midnight passed during the call";
    EXPECT_EQ(n.result, 0);
    EXPECT_EQ(n.log, kFramedStart + rec("Length Of Input Buffer With StrLen = 1") +
                         rec("Input Buffer : ") + rec("2") +
                         rec("Length Of Input UnComp Buffer With StrLen = 0") +
                         rec("Uncomp Buffer : ") + rec("") + rec("No of packets = -5") +
                         rec("Length Of Input Buffer With StrLen = 1") + rec("Input Buffer : ") +
                         rec("2") + rec("Length Of Input UnComp Buffer With StrLen = 0") +
                         rec("Uncomp Buffer : ") + rec("") +
                         rec("Get Ticker Over\r\n*****************"));
    const Outcome c = call(lib, Reader::NewCM, cwd.path(), packet, "", 7202, 1, 0);
    if (c.midnight) GTEST_SKIP() << "midnight passed during the call";
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.log, kFramedStart + rec("No of packets = -5"));
}

// WriteTickerAndMarket on a market-by-price message and a ticker message of
// one record: a timed record per message, the skip line for the first,
// seven field lines for the second. Argument 1 changes nothing.
TEST_F(TickerLog, WriteTickerAndMarketWritesEveryField) {
    TickerRecord r = TickerRecord::sample(3);
    r.token = 300;
    r.marketType = 0xFFFF;
    r.fillPrice = -2;
    const Bytes packet = test_support::PacketBuilder()
                             .compressed(test_support::mbpMessage({test_support::MbpRecord::sample(1)}, false))
                             .compressed(test_support::tickerMessage({r}, false))
                             .build();
    const std::string timed = "==============================\r\n"
                              "Log Time    : dd/mm/yy hh:mm:ss\r\n" +
                              rec("Start reading packet for TR-CODE 7202");
    const std::string expected =
        timed + rec("GetTicker:- Different TRCode [7208] / Expecting = [7202] .... Skipped \r\n") +
        timed + rec("Token[0] = 300\r\n") + rec("MarketType[0] = 65535\r\n") +
        rec("FillPrice[0] = -2\r\n") + rec("FillVolume[0] = " + std::to_string(r.fillVolume) + "\r\n") +
        rec("OpenInterest[0] = " + std::to_string(r.openInterest) + "\r\n") +
        rec("DayHiOI[0] = " + std::to_string(r.dayHiOI) + "\r\n") +
        rec("DayLoOI[0] = " + std::to_string(r.dayLoOI) + "\r\n");
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        for (int32_t reserved : {0, 7202, -1}) {
            const Outcome o = call(lib, Reader::Write, cwd.path(), packet, "", 0, 0, 0, reserved);
            if (o.midnight) GTEST_SKIP() << "midnight passed during the call";
            EXPECT_EQ(o.result, 1);
            EXPECT_EQ(o.log, expected);
        }
    }
}

// A ticker log that cannot be written (the current directory is gone) costs
// only its records: results, tables and console lines stay as they are.
TEST_F(TickerLog, UnwritableLogCostsOnlyItsRecords) {
    const Scenario& s = scenarios()[1];  // matching messages around another code
    for (const char* profile : {"full", "ticker-lite"}) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        const bool lite = std::string(profile) == "ticker-lite";
        for (Reader r : {Reader::New, Reader::NewCD, Reader::NewCM, Reader::Write}) {
            SCOPED_TRACE(exportName(r));
            const Walk w(s.make(cmForm(r)));
            const CallInput in{s.filter, "handed-over", true};
            const Version v{r, lite && r != Reader::Write};
            char tmpl[] = "/tmp/tickora-gone-XXXXXX";
            const std::string gone = mkdtemp(tmpl);
            ASSERT_EQ(chdir(gone.c_str()), 0);
            ASSERT_EQ(rmdir(gone.c_str()), 0);
            const Outcome o = call(lib, r, gone, w.packet, in.scratchIn, s.filter, 1, 1);
            ASSERT_EQ(chdir(cwd.path().c_str()), 0);
            if (o.midnight) GTEST_SKIP() << "midnight passed during the call";
            EXPECT_EQ(o.result, expectedResult(w, r, s.filter));
            if (areaBytes(r)) {
                EXPECT_TRUE(sameBytes(o.area, expectedArea(w, r, s.filter)));
            }
            EXPECT_EQ(o.console, expectedConsole(v, w, in, true, o.day));
            EXPECT_TRUE(o.log.empty());
        }
    }
}

}  // namespace
