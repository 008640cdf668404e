// Dated trace file names, the three record shapes, byte for byte, and the
// one open per file of a call's records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "trace/trace_file.h"
#include "support/fixed_clock.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"
#include "exports/ticker/ticker_tables.h"
#include "tickora/tickora.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs each test in a fresh directory of its own, at a fixed moment.
class TraceFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tickora-files-XXXXXX";
        dir_ = mkdtemp(tmpl);
        getcwd(old_, sizeof old_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        at(2016, 10, 18, 9, 5, 3);
    }
    void TearDown() override {
        chdir(old_);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    static void at(int y, int mo, int d, int h, int mi, int s) { test_support::FixedClock::at(y, mo, d, h, mi, s); }

    test_support::FixedClock clock_;

    std::string dir_;
    char old_[4096];
};

const std::string kSep = "==============================\r\n";

TEST_F(TraceFile, RecordShapes) {
    struct {
        int mode;
        const char* message;
        std::string bytes;
    } cases[] = {
        {0, "Starting Get Ticker",
         kSep + "Log Time    : 18/10/16 09:05:03\r\n---> Log Message  \r\nStarting Get Ticker" +
             std::string(1, '\0') + "\r\n<--- Log Message  \r\n" + kSep},
        {0, "", kSep + "Log Time    : 18/10/16 09:05:03\r\n---> Log Message  \r\n" +
                    std::string(1, '\0') + "\r\n<--- Log Message  \r\n" + kSep},
        {2, "No of packets = 3\n",
         kSep + "Log Time    : 18/10/16 09:05:03\r\nNo of packets = 3\r\n" + std::string(1, '\0') +
             "\r\n"},
        {1, "bare", "bare" + std::string(1, '\0') + "\r\n"},
        {3, "x\ny", "x\r\ny" + std::string(1, '\0') + "\r\n"},
        {-1, "", std::string(1, '\0') + "\r\n"},
    };
    for (const auto& c : cases) {
        std::remove("t.log");
        tk::TraceFile("t.log").record(c.mode, c.message);
        EXPECT_EQ(slurp("t.log"), c.bytes) << c.mode << " " << c.message;
    }
    // Records append, they never truncate.
    tk::TraceFile("t.log").record(1, "again");
    EXPECT_EQ(slurp("t.log"), std::string(1, '\0') + "\r\nagain" + std::string(1, '\0') + "\r\n");
}

// The file is opened at the first record, not before, and only then: the
// records after it follow the open file even when its name is taken away
// meanwhile. A call without records leaves no file.
TEST_F(TraceFile, OneOpenAtTheFirstRecord) {
    { tk::TraceFile none("t.log"); }
    EXPECT_NE(access("t.log", F_OK), 0);
    {
        tk::TraceFile file("t.log");
        EXPECT_NE(access("t.log", F_OK), 0);
        file.record(1, "first");
        ASSERT_EQ(std::rename("t.log", "moved.log"), 0);
        file.record(2, "second");
        file.record(1, std::string(tk::TextFile::kBufferSize, 'x').c_str());
        file.record(1, "last");
    }
    EXPECT_NE(access("t.log", F_OK), 0);
    EXPECT_EQ(slurp("moved.log"),
              "first" + std::string(1, '\0') + "\r\n" + kSep +
                  "Log Time    : 18/10/16 09:05:03\r\nsecond" + std::string(1, '\0') + "\r\n" +
                  std::string(tk::TextFile::kBufferSize, 'x') + std::string(1, '\0') + "\r\n" +
                  "last" + std::string(1, '\0') + "\r\n");
}

// A call's file is named at its start and keeps that name: records written
// after midnight go to it, their time of the new day. The clock moves on a
// second at each reading: the name reads it at 23:59:59, the framed record
// at 00:00:00. The ticker tables write through the call's records (the F&O
// table) and directly (the CM table).
TEST_F(TraceFile, MidnightInsideACallKeepsTheCallsFile) {
    test_support::Bytes packet = test_support::PacketBuilder().blockCount(0).build();
    packet.resize(TICKORA_PACKET_CAPACITY, 0);
    test_support::Bytes scratch(TICKORA_SCRATCH_CAPACITY, 0);
    const tk::WalkBuffers b{packet.data(), packet.size(), scratch.data(), scratch.size()};
    char table[TICKORA_TICKER_TABLE_BYTES];
    const auto rec = [](const std::string& text) { return text + std::string(1, '\0') + "\r\n"; };
    const std::string start = kSep + "Log Time    : 01/01/17 00:00:00\r\n---> Log Message  \r\n" +
                              rec("Starting Get Ticker") + "<--- Log Message  \r\n" + kSep;
    const std::string buffers = rec("Length Of Input Buffer With StrLen = 1") +
                                rec("Input Buffer : ") + rec("2") +
                                rec("Length Of Input UnComp Buffer With StrLen = 0") +
                                rec("Uncomp Buffer : ") + rec("");
    const std::string kFo = start + buffers + rec("No of packets = 0") + buffers +
                            rec("Get Ticker Over\r\n*****************");
    const std::string kCm = start + rec("No of packets = 0");
    const tk::TickerTableRules rules{tk::kTickerAlways, true, false, false, true};
    struct {
        std::function<void()> call;
        std::string bytes;
    } calls[] = {
        {[&] { tk::tickerTable(b, 7202, 1, table, rules); }, kFo},
        {[&] { tk::cmTickerTable(b, 7202, 1, table, tk::kTickerAlways.walk, true); }, kCm},
    };
    for (const auto& c : calls) {
        std::remove("TickerDataLog_31-12-16.log");
        at(2016, 12, 31, 23, 59, 59);
        test_support::FixedClock::step(1);
        test_support::StdoutCapture cap;
        c.call();
        test_support::FixedClock::step(0);
        cap.take();
        EXPECT_EQ(slurp("TickerDataLog_31-12-16.log"), c.bytes);
        EXPECT_NE(access("TickerDataLog_01-01-17.log", F_OK), 0);
    }
}

TEST_F(TraceFile, StampsAndNames) {
    struct { int16_t mode; const char* stamp; } cases[] = {
        {0, "18-10-16"}, {2, "18-10-16"}, {-1, "18-10-16"}, {1, "18-10-16_09-05-03"},
    };
    for (const auto& c : cases) {
        char name[1024];
        std::memset(name, 0x7F, sizeof name);
        std::strcpy(name, "Prefix_");
        test_support::StdoutCapture cap;
        tk::appendTimeStamp(name, c.mode);
        EXPECT_EQ(cap.take(), std::string("Current Time: ") + c.stamp + "File Name: Prefix_" + c.stamp);
        EXPECT_STREQ(name, (std::string("Prefix_") + c.stamp).c_str());
        EXPECT_EQ(name[std::strlen(name) + 1], 0x7F);  // nothing beyond the text
    }
    char name[tk::kFileNameCapacity];
    test_support::StdoutCapture cap;
    tk::datedTraceFileName(name, "PacketTraceLog_");
    tk::datedTraceFileName(name, "PacketTraceLog_");
    EXPECT_STREQ(name, "PacketTraceLog_18-10-16.log");
    EXPECT_EQ(cap.take(),
              "Current Time: 18-10-16File Name: PacketTraceLog_18-10-16"
              "Current Time: 18-10-16File Name: PacketTraceLog_18-10-16");
}

TEST_F(TraceFile, NamesChangeWithTheDay) {
    char before[tk::kFileNameCapacity], after[tk::kFileNameCapacity];
    test_support::StdoutCapture cap;
    at(2016, 12, 31, 23, 59, 59);
    tk::datedTraceFileName(before, "TickerDataLog_");
    at(2017, 1, 1, 0, 0, 1);
    tk::datedTraceFileName(after, "TickerDataLog_");
    cap.take();
    EXPECT_STREQ(before, "TickerDataLog_31-12-16.log");
    EXPECT_STREQ(after, "TickerDataLog_01-01-17.log");
}

// Readers name their files with prefixes of their own (checked when the
// library is compiled); the stamp itself never runs past the name buffer.
TEST_F(TraceFile, StampIsCutToTheBuffer) {
    char name[tk::kFileNameCapacity];
    std::memset(name, 'p', sizeof name - 4);
    name[sizeof name - 4] = '\0';
    test_support::StdoutCapture cap;
    tk::appendTimeStamp(name, 0);
    cap.take();
    EXPECT_EQ(std::strlen(name), tk::kFileNameCapacity - 1);
    EXPECT_EQ(std::string(name + sizeof name - 4), std::string("18-"));
}

// The open is tried once: its failure drops every record of the call, even
// when the file could be opened later in the call.
TEST_F(TraceFile, UnopenableFileCostsOnlyTheCallsRecords) {
    {
        tk::TraceFile file("sub/t.log");  // no such directory yet
        file.record(0, "lost");
        ASSERT_EQ(mkdir("sub", 0755), 0);
        file.record(2, "lost");
        file.record(1, "lost");
    }
    EXPECT_NE(access("sub/t.log", F_OK), 0);
    // The current directory gone: nothing happens but the loss.
    ASSERT_EQ(rmdir("sub"), 0);
    ASSERT_EQ(rmdir(dir_.c_str()), 0);
    tk::TraceFile file("t.log");
    file.record(1, "lost");
    EXPECT_NE(access("t.log", F_OK), 0);
}

}  // namespace
