// The spot-price exports of profile full: GetTrCodesLzo with its spot-price
// trace file, DumpSpotPrice with the spot-price file and its path rules,
// ReadSpotPrice with the spot-price text over a sentinel in an area fenced
// right behind 33 bytes per record plus one, and TextAppendTest. Files are
// compared byte for byte, with only the wall-clock time of framed records
// masked; console lines with the debug switch off and on.
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <optional>

#include "exports/survey/survey_expect.h"

namespace {

using namespace survey_tests;
using namespace std::string_literals;

const std::string kOld = "OLD=1\0\r\n"s;  // a spot-price file of an earlier call

// Every regular file below `dir`, as paths relative to it, sorted; not the
// library's log stream.
std::vector<std::string> filesUnder(const std::string& dir) {
    static std::vector<std::string>* out;
    static size_t skip;
    std::vector<std::string> names;
    out = &names;
    skip = dir.size() + 1;
    nftw(
        dir.c_str(),
        [](const char* path, const struct stat*, int type, FTW*) {
            if (type != FTW_F) return 0;
            const std::string name = std::string(path).substr(skip);
            if (name != reader_tests::kLogStream) out->push_back(name);
            return 0;
        },
        16, FTW_PHYS);
    std::sort(names.begin(), names.end());
    return names;
}

struct SpotOutcome {
    Call call;
    std::vector<std::string> files;  // in the current directory after the call
    std::string file;                // the trace file (times masked) or the spot-price file
    std::string area;                // ReadSpotPrice's text area after the call
};

class SpotPrices : public ::testing::Test {
protected:
    // Calls one spot-price reader in the emptied current directory; before
    // DumpSpotPrice, SpotData.txt holds kOld. ReadSpotPrice writes into a
    // sentinel-filled area of `textBytes`, fenced right behind.
    SpotOutcome call(SpotReader r, const Bytes& packet, int debug, size_t textBytes = 1,
                     const std::string& spotPath = "") {
        clearDir(cwd);
        if (r == SpotReader::Dump) writeFile("SpotData.txt", kOld);
        FencedArea text(textBytes, kSentinel);
        const char* p = area.load(packet);
        const int32_t reserved = debug ? -1 : 0x5A5A;
        SpotOutcome o;
        o.call = run(lib, debug, [&] {
            switch (r) {
                case SpotReader::Lzo:
                    return lib.bind<PacketOnlyFn>("GetTrCodesLzo")(p, reserved);
                case SpotReader::Dump:
                    return lib.bind<DumpFn>("DumpSpotPrice")(spotPath.c_str(), p, reserved);
                default:
                    return lib.bind<ReadFn>("ReadSpotPrice")(text.chars(), p, reserved);
            }
        });
        o.files = cwd.files();
        if (r == SpotReader::Lzo) o.file = reader_tests::maskLogTimes(reader_tests::slurp(spotTraceName(o.call.day)));
        if (r == SpotReader::Dump) o.file = reader_tests::slurp("SpotData.txt");
        o.area.assign(text.chars(), textBytes);
        return o;
    }

    // Checks all three readers on a packet whose only spot-price message
    // holds `spots`, every record of it lying in the packet.
    void expectSpots(const Bytes& packet, const std::vector<Spot>& spots) {
        const SpotScenario s{"", packet, {0}, {}, true, spots, {}};
        for (SpotReader r : {SpotReader::Lzo, SpotReader::Dump, SpotReader::Read}) {
            SCOPED_TRACE(exportName(r));
            const size_t textBytes = TICKORA_SPOT_ENTRY_MAX * spots.size() + 1;
            const SpotOutcome o = call(r, packet, 0, textBytes);
            if (o.call.midnight) GTEST_SKIP() << "midnight passed during a call";
            EXPECT_EQ(o.call.result, static_cast<int32_t>(spots.size()));
            if (r == SpotReader::Lzo) {
                EXPECT_EQ(o.file, spotTrace(s));
            } else if (r == SpotReader::Dump) {
                EXPECT_EQ(o.file, spotLines(spots));
            } else {
                std::string want = spotText(spots);
                want.resize(textBytes, char(kSentinel));
                EXPECT_EQ(o.area, want);
            }
        }
    }

    reader_tests::TempCwd cwd;
    PacketArea area;
    test_support::Library lib{"full"};
};

TEST_F(SpotPrices, EveryReaderOnEveryPacket) {
    for (const SpotScenario& s : spotScenarios())
        for (int debug : {0, 1})
            for (SpotReader r : {SpotReader::Lzo, SpotReader::Dump, SpotReader::Read}) {
                SCOPED_TRACE(std::string(exportName(r)) + ", " + s.name + ", debug " +
                             std::to_string(debug));
                const size_t textBytes = TICKORA_SPOT_ENTRY_MAX * s.spots.size() + 1;
                const SpotOutcome o = call(r, s.packet, debug, textBytes);
                if (o.call.midnight) GTEST_SKIP() << "midnight passed during a call";
                EXPECT_EQ(o.call.result, spotResult(s));
                EXPECT_EQ(o.call.console, spotConsole(r, s, debug, o.call.day));
                switch (r) {
                    case SpotReader::Lzo:
                        EXPECT_EQ(o.files, std::vector<std::string>{spotTraceName(o.call.day)});
                        EXPECT_EQ(o.file, spotTrace(s));
                        break;
                    case SpotReader::Dump:
                        // Deleted at the spot-price message, untouched without one.
                        if (s.spotMessage && s.spots.empty()) {
                            EXPECT_TRUE(o.files.empty());
                        } else {
                            EXPECT_EQ(o.files, std::vector<std::string>{"SpotData.txt"});
                            EXPECT_EQ(o.file, s.spotMessage ? spotLines(s.spots) : kOld);
                        }
                        break;
                    case SpotReader::Read: {
                        EXPECT_TRUE(o.files.empty());
                        std::string want = spotText(s.spots);
                        want.resize(textBytes, char(kSentinel));
                        EXPECT_EQ(o.area, want);
                        break;
                    }
                }
            }
}

// The Alpha 50 / beta idx message written out, byte for byte. The trace file
// is appended to by every call.
TEST_F(SpotPrices, AlphaBetaWrittenOut) {
    const Bytes packet = PacketBuilder()
                             .uncompressed(test_support::spotMessage({{"Alpha 50", 512}, {"beta idx", -5}}))
                             .build();
    const std::string trace =
        "==============================\r\n"
        "Log Time    : dd/mm/yy hh:mm:ss\r\n"
        "---> Log Message  \r\n"
        "Starting Get Ticker\0\r\n"
        "<--- Log Message  \r\n"
        "==============================\r\n"
        "No of packets = 1\r\n\0\r\n"
        "Got TrCode = 7207\0\r\n"
        "Alpha 50 = 512\0\r\n"
        "beta idx = -5\0\r\n"s;
    const SpotOutcome lzo = call(SpotReader::Lzo, packet, 1);
    if (lzo.call.midnight) GTEST_SKIP() << "midnight passed during the call";
    EXPECT_EQ(lzo.call.result, 2);
    EXPECT_EQ(lzo.file, trace);
    EXPECT_EQ(lzo.call.console, "Current Time: " + lzo.call.day + "File Name: SpotPrice7207_" +
                                    lzo.call.day +
                                    "\n GetLTPEQ:Start\n"
                                    "\t GetLTPEQ: 2 256  packets 1\n"
                                    "\t GetLTP: compresed len should be > 0 0 0\n"
                                    "\t\t GetLTPEQ:lzoing.. \t\t GetLTPEQ:ssize 0 errcode 0\n"
                                    "\t\tProcessMBPEQ:final uncompress size0 \n"
                                    "ProcessMBPEQ:DONE\n");
    const Call again =
        run(lib, 0, [&] { return lib.bind<PacketOnlyFn>("GetTrCodesLzo")(area.load(packet), 0); });
    if (again.day != lzo.call.day || again.midnight) GTEST_SKIP() << "midnight passed";
    EXPECT_EQ(reader_tests::maskLogTimes(reader_tests::slurp(spotTraceName(again.day))), trace + trace);

    const SpotOutcome dump = call(SpotReader::Dump, packet, 0);
    EXPECT_EQ(dump.call.result, 2);
    EXPECT_EQ(dump.file, "ALPHA50=512\0\r\nBETAIDX=-5\0\r\n"s);
    EXPECT_EQ(dump.call.console, "");

    const SpotOutcome read = call(SpotReader::Read, packet, 1, 67);
    EXPECT_EQ(read.call.result, 2);
    EXPECT_EQ(read.area, "ALPHA50=512,BETAIDX=-5,\0"s + std::string(43, char(kSentinel)));
    EXPECT_EQ(read.call.console,
              "\t GetLTPEQ: 2 256  packets 1\n"
              "\t GetLTP: compresed len should be > 0 0 0\n"
              "\t\t GetLTPEQ:lzoing.. "
              "\t\tProcessMBPEQ:final uncompress size0 \n"
              "ProcessMBPEQ:DONE\n");
}

// Names as traced (as sent, up to their zero byte or all 22 bytes) and as
// compacted (blanks removed, lower-case ASCII letters made upper case, every
// other byte kept, cut to 20 characters); prices signed, unscaled.
TEST_F(SpotPrices, NamesAsTracedAndCompacted) {
    const std::string accented = "\xE9t\xE9 9-2.5%_z";
    const std::vector<Spot> spots = {
        {{"ABCDEFGHIJKLMNOPQRST", 1}, "ABCDEFGHIJKLMNOPQRST = 1", "ABCDEFGHIJKLMNOPQRST=1"},
        {{"abcdefghijklmnopqrstu", 2}, "abcdefghijklmnopqrstu = 2", "ABCDEFGHIJKLMNOPQRST=2"},
        {{"abcdefghijklmnopqrstuv", INT32_MIN},
         "abcdefghijklmnopqrstuv = -2147483648",
         "ABCDEFGHIJKLMNOPQRST=-2147483648"},
        {{" a b c d e f g h i j k", INT32_MAX},
         " a b c d e f g h i j k = 2147483647",
         "ABCDEFGHIJK=2147483647"},
        {{"     ", 7}, "      = 7", "=7"},
        {{"", 4}, " = 4", "=4"},
        {{"AB\0cd"s, 0}, "AB = 0", "AB=0"},
        {{accented, -1},
         accented + " = -1",
         "\xE9T\xE9"
         "9-2.5%_Z=-1"},
    };
    ASSERT_EQ(spots[2].record.name.size(), 22u);
    ASSERT_EQ(spots[3].record.name.size(), 22u);
    expectSpots(PacketBuilder().uncompressed(test_support::spotMessage(recordsOf(spots))).build(), spots);
}

// Only records lying wholly inside the packet capacity count: 141 of them
// behind a first uncompressed block, fewer behind a compressed block; a text
// of 141 entries of 33 characters fills the stated capacity to its last byte.
TEST_F(SpotPrices, RecordsBoundedByThePacketCapacity) {
    const Spot widest{{"abcdefghijklmnopqrstuv", INT32_MIN},
                      "abcdefghijklmnopqrstuv = -2147483648",
                      "ABCDEFGHIJKLMNOPQRST=-2147483648"};
    ASSERT_EQ(widest.entry.size() + 1, size_t{TICKORA_SPOT_ENTRY_MAX});
    const auto announce = [](Bytes m, uint16_t n) {
        m[48] = static_cast<uint8_t>(n >> 8);
        m[49] = static_cast<uint8_t>(n);
        return m;
    };
    {
        SCOPED_TRACE("141 records, 65535 announced");
        const std::vector<Spot> spots(TICKORA_SPOT_MAX_RECORDS, widest);
        expectSpots(PacketBuilder()
                        .uncompressed(announce(test_support::spotMessage(recordsOf(spots)), 0xFFFF))
                        .build(),
                    spots);
        ASSERT_EQ(TICKORA_SPOT_ENTRY_MAX * spots.size() + 1, size_t{TICKORA_SPOT_TEXT_CAPACITY});
    }
    {
        // The records start at 4 + 1002 + 52 = 1058: (10240 - 1058) / 72 =
        // 127 lie wholly inside; the 128th begins at 10202 and is cut.
        SCOPED_TRACE("128 records behind a compressed block of 1000 bytes");
        const std::vector<Spot> spots(128, widest);
        const Bytes packet = PacketBuilder()
                                 .rawBlock(1000, junk(1000))
                                 .uncompressed(test_support::spotMessage(recordsOf(spots)))
                                 .build();
        ASSERT_GT(packet.size(), size_t{TICKORA_PACKET_CAPACITY});
        expectSpots(packet, std::vector<Spot>(127, widest));
    }
    {
        // Beyond the two records sent the packet area holds zero bytes:
        // records of an empty name and a price of 0.
        SCOPED_TRACE("2 records, 65535 announced");
        std::vector<Spot> spots = alphaBeta();
        spots.resize(TICKORA_SPOT_MAX_RECORDS, Spot{{"", 0}, " = 0", "=0"});
        expectSpots(PacketBuilder()
                        .uncompressed(announce(test_support::spotMessage(recordsOf(alphaBeta())), 0xFFFF))
                        .build(),
                    spots);
    }
}

// The spot-price path built from spotPath; on Linux a backslash is part of
// the file name.
TEST(SpotPriceFile, PathTable) {
    const Bytes packet =
        PacketBuilder().uncompressed(test_support::spotMessage(recordsOf(alphaBeta()))).build();
    const struct {
        const char* spotPath;
        const char* file;
    } paths[] = {
        {"", "SpotData.txt"},
        {"abcd", "SpotData.txt"},
        {".txt", "SpotData.txt"},
        {"x.txt", "x.txt"},
        {"a.TXT", "a.TXT\\SpotData.txt"},
        {"C:\\data", "C:\\data\\SpotData.txt"},
        {"C:\\data\\", "C:\\data\\SpotData.txt"},
        {"sub/y.txt", "sub/y.txt"},
    };
    test_support::Library lib("full");
    PacketArea area;
    for (const auto& c : paths) {
        SCOPED_TRACE(c.spotPath);
        reader_tests::TempCwd cwd;
        ASSERT_EQ(mkdir("sub", 0755), 0);
        const Call r = run(lib, 0, [&] {
            return lib.bind<DumpFn>("DumpSpotPrice")(c.spotPath, area.load(packet), 0);
        });
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(filesUnder(cwd.path()), std::vector<std::string>{c.file});
        EXPECT_EQ(reader_tests::slurp(c.file), spotLines(alphaBeta()));
    }
}

// A built path that does not fit 1024 bytes with its zero is refused: the
// file there is neither deleted nor written, no other file appears, and the
// records are still counted. One byte shorter, it is used.
TEST(SpotPriceFile, PathThatDoesNotFitIsRefused) {
    const Bytes packet =
        PacketBuilder().uncompressed(test_support::spotMessage(recordsOf(alphaBeta()))).build();
    const std::string dirs = [] {
        std::string d;
        for (char c : {'p', 'q', 'r', 's'}) d += std::string(200, c) + "/";
        return d;
    }();
    ASSERT_EQ(dirs.size(), 804u);
    const struct {
        const char* kind;
        std::string spotPath, file;
        bool fits;
    } cases[] = {
        {"file, 1023", dirs + std::string(215, 'f') + ".txt", dirs + std::string(215, 'f') + ".txt",
         true},
        {"file, 1024", dirs + std::string(216, 'f') + ".txt", dirs + std::string(216, 'f') + ".txt",
         false},
        {"directory, 1010", dirs + std::string(206, 'g'),
         dirs + std::string(206, 'g') + "\\SpotData.txt", true},
        {"directory, 1011", dirs + std::string(207, 'g'),
         dirs + std::string(207, 'g') + "\\SpotData.txt", false},
        {"directory with backslash, 1011", dirs + std::string(206, 'h') + "\\",
         dirs + std::string(206, 'h') + "\\SpotData.txt", true},
        {"directory with backslash, 1012", dirs + std::string(207, 'h') + "\\",
         dirs + std::string(207, 'h') + "\\SpotData.txt", false},
    };
    test_support::Library lib("full");
    PacketArea area;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(c.file.size() + 1 <= TICKORA_SPOT_PATH_CAPACITY, c.fits);
        reader_tests::TempCwd cwd;
        for (size_t at = dirs.find('/'); at != std::string::npos; at = dirs.find('/', at + 1))
            ASSERT_EQ(mkdir(dirs.substr(0, at).c_str(), 0755), 0);
        writeFile(c.file, kOld);
        ASSERT_EQ(reader_tests::slurp(c.file), kOld);
        const Call r = run(lib, 0, [&] {
            return lib.bind<DumpFn>("DumpSpotPrice")(c.spotPath.c_str(), area.load(packet), 0);
        });
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(filesUnder(cwd.path()), std::vector<std::string>{c.file});
        EXPECT_EQ(reader_tests::slurp(c.file), c.fits ? spotLines(alphaBeta()) : kOld);
    }
}

// The file holds the entries of the last call that met a spot-price message:
// one without a spot-price message leaves it alone, one whose message has no
// records leaves none.
TEST_F(SpotPrices, FileStartsAfreshAtEachSpotPriceMessage) {
    const Spot gamma{{"gamma", 1}, "gamma = 1", "GAMMA=1"};
    const Bytes example = test_support::spotMessage(recordsOf(alphaBeta()));
    const struct {
        const char* name;
        Bytes packet;
        int32_t result;
        std::optional<std::string> file;  // nullopt: no file
    } steps[] = {
        {"Alpha 50 and beta idx", PacketBuilder().uncompressed(example).build(), 2,
         "ALPHA50=512\0\r\nBETAIDX=-5\0\r\n"s},
        {"gamma", PacketBuilder().uncompressed(test_support::spotMessage({gamma.record})).build(), 1,
         "GAMMA=1\0\r\n"s},
        {"compressed spot-price message", PacketBuilder().compressed(example).build(), 0,
         "GAMMA=1\0\r\n"s},
        {"uncompressed message of another code",
         PacketBuilder().uncompressed(test_support::spotMessage(recordsOf(alphaBeta()), 7208)).build(), 0,
         "GAMMA=1\0\r\n"s},
        {"no records", PacketBuilder().uncompressed(test_support::spotMessage({})).build(), 0, std::nullopt},
        {"block count 0", PacketBuilder().blockCount(0).uncompressed(example).build(), 0,
         std::nullopt},
    };
    clearDir(cwd);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const Call r = run(
            lib, 0, [&] { return lib.bind<DumpFn>("DumpSpotPrice")("", area.load(s.packet), 0); });
        EXPECT_EQ(r.result, s.result);
        if (s.file) {
            EXPECT_EQ(cwd.files(), std::vector<std::string>{"SpotData.txt"});
            EXPECT_EQ(reader_tests::slurp("SpotData.txt"), *s.file);
        } else {
            EXPECT_TRUE(cwd.files().empty());
        }
    }
}

// Files that cannot be written cost only their records: results and console
// lines stay as they are.
TEST_F(SpotPrices, UnwritableFilesCostOnlyTheirRecords) {
    const SpotScenario& s = spotScenarios()[1];  // a compressed block, then the message
    const Call dump = run(lib, 1, [&] {
        return lib.bind<DumpFn>("DumpSpotPrice")("missing/x.txt", area.load(s.packet), 0);
    });
    EXPECT_EQ(dump.result, 2);
    EXPECT_EQ(dump.console, spotConsole(SpotReader::Dump, s, true, dump.day));
    EXPECT_TRUE(filesUnder(cwd.path()).empty());

    char tmpl[] = "/tmp/tickora-gone-XXXXXX";
    const std::string gone = mkdtemp(tmpl);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    const Call lzo = run(
        lib, 1, [&] { return lib.bind<PacketOnlyFn>("GetTrCodesLzo")(area.load(s.packet), 0); });
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    if (lzo.midnight) GTEST_SKIP() << "midnight passed during the call";
    EXPECT_EQ(lzo.result, 2);
    EXPECT_EQ(lzo.console, spotConsole(SpotReader::Lzo, s, true, lzo.day));
}

// "Test1,<stamp>,Test2,Test3,Test4,Test5,Test6,<stamp>,Done": 76 characters
// and the zero, each stamp the local time while the call ran, the second not
// before the first; the two texts of each stamp on the console, whatever
// the debug switch says.
TEST(TextAppend, FixedTextAndTwoStamps) {
    test_support::Library lib("full");
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        FencedArea text(TICKORA_TEST_TEXT_BYTES, kSentinel);
        const std::time_t before = std::time(nullptr);
        const Call c =
            run(lib, debug, [&] { return lib.bind<TestTextFn>("TextAppendTest")(text.chars()); });
        const std::time_t after = std::time(nullptr);
        EXPECT_EQ(c.result, 76);
        const std::string got(text.chars(), TICKORA_TEST_TEXT_BYTES);
        const std::string s1 = got.substr(6, 17), s2 = got.substr(54, 17);
        EXPECT_EQ(got, "Test1," + s1 + ",Test2,Test3,Test4,Test5,Test6," + s2 + ",Done\0"s);
        std::vector<std::string> stamps;
        for (std::time_t t = before; t <= after; ++t) {
            std::tm tm{};
            localtime_r(&t, &tm);
            char s[25];
            std::strftime(s, sizeof s, "%d-%m-%y_%H-%M-%S", &tm);
            stamps.push_back(s);
        }
        const auto first = std::find(stamps.begin(), stamps.end(), s1);
        const auto second = std::find(stamps.begin(), stamps.end(), s2);
        EXPECT_NE(first, stamps.end()) << s1;
        EXPECT_NE(second, stamps.end()) << s2;
        EXPECT_LE(first - stamps.begin(), second - stamps.begin());
        EXPECT_EQ(c.console, "Current Time: " + s1 + "File Name: Test1," + s1 +
                                 "Current Time: " + s2 + "File Name: Test1," + s1 +
                                 ",Test2,Test3,Test4,Test5,Test6," + s2);
    }
}

}  // namespace
