// The column readers through the exports of every profile that carries them,
// each profile with its own version: exact table bytes over a sentinel (in an
// area fenced right behind the table size the reader states), results and
// console lines.
#include <gtest/gtest.h>

#include <cstring>

#include "exports/mbp/reader_expect.h"
#include "support/library.h"
#include "support/stdout_capture.h"

namespace {

using namespace reader_tests;

using Reader = int32_t(const char*, char*, int32_t, int32_t, int32_t, void*);
using Ltp2Fn = int32_t(const char*, char*, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t);

// kAll holds all six profiles, kNotMinimal drops "minimal", kCurrent holds the four profiles whose
// readers use the current table layouts; "mbp-only" and "minimal" get their own cases below.
const std::vector<std::string> kAll = {"full",        "capture",  "capture-stub",
                                       "ticker-lite", "mbp-only", "minimal"};
const std::vector<std::string> kNotMinimal = {"full", "capture", "capture-stub", "ticker-lite",
                                              "mbp-only"};
const std::vector<std::string> kCurrent = {"full", "capture", "capture-stub", "ticker-lite"};

// One export in one form: the profiles that export it that way, whether it reads the CM record
// layout, the table size the fenced area gets, and the slots that say where each record field
// lands.
struct ReaderCase {
    const char* name;
    std::vector<std::string> profiles;
    bool cm;
    size_t tableBytes;
    std::vector<Slot> slots;
    bool closingLine = false;  // "\t \t ClosingPrice %i\n" per row
    bool traceFile = false;    // GetBuySell's console texts of the file name
};

// The current GetMBP layout; without aux2 (GetMBPEQ) no slot names column 5, so that column is
// expected to keep the sentinel.
std::vector<Slot> mbpColumns(bool withAux2) {
    std::vector<Slot> c = {col(0, kToken), col(1, kVolume), col(2, kLtp), col(3, kAux1),
                           col(4, kLtq)};
    if (withAux2) c.push_back(col(5, kAux2));
    c.push_back(col(6, kClose));
    c.push_back(col(7, kOpen));
    c.push_back(col(8, kHigh));
    c.push_back(col(9, kLow));
    return c;
}

// The older layout has no column for aux2: close, open, high and low each sit one column lower
// than in the current one.
std::vector<Slot> olderMbpColumns() {
    return {col(0, kToken), col(1, kVolume), col(2, kLtp),  col(3, kAux1), col(4, kLtq),
            col(5, kClose), col(6, kOpen),   col(7, kHigh), col(8, kLow)};
}

const std::vector<ReaderCase>& cases() {
    // Built once on first use by an immediately invoked lambda and kept in a static, so every test
    // walks the same list.
    static const std::vector<ReaderCase> c = [] {
        const std::vector<Slot> ltp = {col(0, kToken), col(1, kLtp)};
        const std::vector<Slot> buySell4 = {col(0, kToken), col(1, kLtp), col(2, price(0)),
                                            col(3, price(5))};
        std::vector<Slot> buySell = buySell4;
        buySell.push_back(col(4, quantity(0)));
        buySell.push_back(col(5, quantity(5)));
        std::vector<Slot> buySellEq = buySell4;
        buySellEq.push_back(col(4, kClose));
        const std::vector<Slot> iv = {col(0, kToken),   col(1, kLtp),     col(2, kLtq),
                                      col(3, price(0)), col(4, price(5)), col(5, kVolume)};
        // The older GetMBP table is the older GetMBPEQ one plus one aux2 slot beginning at 3510,
        // the size of that older EQ table, which is why its table size is 3630.
        std::vector<Slot> olderMbp = depthTable(olderMbpColumns(), 270, 3480);
        olderMbp.push_back({3510, 4, 4, kAux2});
        // The flat tables match 30 rows of 4-byte columns: two columns give 240 bytes, four give
        // 480, five 600, six 720.
        return std::vector<ReaderCase>{
            {"GetLTP", kAll, false, 240, ltp},
            {"GetLTPEQ", kAll, true, 240, ltp},
            {"GetLtpLtqVtt",
             kNotMinimal,
             true,
             480,
             {col(0, kToken), col(1, kLtp), col(2, kLtq), col(3, kVolume)}},
            {"GetMBP", kCurrent, false, 3630, depthTable(mbpColumns(true), 300, 3600), true},
            {"GetMBPEQ", kCurrent, true, 3630, depthTable(mbpColumns(false), 300, 3600)},
            {"GetMBP", {"mbp-only"}, false, 3630, olderMbp},
            {"GetMBPEQ", {"mbp-only"}, true, 3510, depthTable(olderMbpColumns(), 270, 3480)},
            {"GetBuySell", kCurrent, false, 720, buySell, false, true},
            {"GetBuySellEQ", kCurrent, true, 600, buySellEq},
            {"GetBuySell", {"mbp-only", "minimal"}, false, 480, buySell4},
            {"GetBuySellEQ", {"mbp-only"}, true, 480, buySell4},
            {"GetIvAnalysis", kNotMinimal, false, 720, iv},
            {"GetIvAnalysisEQ", kNotMinimal, true, 720, iv},
        };
    }();
    return c;
}

// Printed once per message whose code matches, a matching message without records included.
std::string found(bool cm) {
    return cm ? "\t\t GetLTPEQ:FOUND trcode 7208\n" : "\t\t GetLTP:FOUND trcode 7208\n";
}
// Printed once per message of another code, with the message's code first and the filter second;
// note the two spaces after the tabs and the space before the newline.
std::string different(bool cm, int code, int filter) {
    return std::string("\t\t  ") + (cm ? "GetLTPEQ" : "GetLTP") + ":- Different TRCode " +
           std::to_string(code) + " == " + std::to_string(filter) + " \n";
}
// Only the current GetMBP prints one ClosingPrice line per copied row, in row order; every other
// case expects nothing here.
std::string closingLines(const ReaderCase& c, const std::vector<MbpRecord>& rows) {
    std::string s;
    if (c.closingLine)
        for (const MbpRecord& r : rows)
            s += "\t \t ClosingPrice " + std::to_string(r.closingPrice) + "\n";
    return s;
}

struct Outcome {
    int32_t result;
    Bytes table;
    std::string out;
    std::string fileStamp;  // the date the trace file name was made with
};

// Calls one reader of one profile's library with the debug switch as given;
// the table is a fenced area of exactly the reader's stated size.
Outcome call(const test_support::Library& lib, const ReaderCase& c, const Bytes& packet, int32_t filter,
             int debug = 0) {
    // Packet zero-padded to its capacity, scratch zeroed, table fenced at exactly c.tableBytes so
    // a write past the stated size stops the test.
    Bytes p = packet;
    p.resize(TICKORA_PACKET_CAPACITY, 0);
    Bytes scratch(TICKORA_SCRATCH_CAPACITY, 0);
    test_support::FencedArea table(c.tableBytes, kSentinel);
    lib.setPrintDebug(debug);
    Outcome o;
    // The stamp is read before the call so the expected file-name lines can be built from the same
    // day the reader used.
    o.fileStamp = today();
    {
        // The inner scope ends the capture before the debug switch is set back to 1.
        test_support::StdoutCapture cap;
        o.result = lib.bind<Reader>(c.name)(reinterpret_cast<const char*>(p.data()),
                                            reinterpret_cast<char*>(scratch.data()), filter, 0x5A5A,
                                            -1, table.data());
        o.out = cap.take();
    }
    lib.setPrintDebug(1);
    // Copied out while the fenced area is still alive; the area is released when call() returns.
    o.table.assign(table.data(), table.data() + table.size());
    return o;
}

// Only the current GetBuySell prints these texts, with no newline between or after them; every
// other reader's output starts with its first FOUND or debug line.
std::string fileNameLines(const ReaderCase& c, const std::string& stamp) {
    if (!c.traceFile) return "";
    return "Current Time: " + stamp + "File Name: PacketTraceLog_" + stamp;
}

class ColumnReaders : public ::testing::Test {
protected:
    TempCwd cwd;  // GetBuySell's trace file lands here
};

// Two matching messages of 2 and 3 records around one of another code, and
// a matching message without records: rows 0 to 4 in packet order.
TEST_F(ColumnReaders, RowsInPacketOrderAndNothingElse) {
    // Packet: 2 matching records, one message of code 7202, 3 matching records, then a matching
    // message with none; rows 0 and 1 come from the first message and rows 2 to 4 from the second,
    // so the result is 5.
    for (const ReaderCase& c : cases()) {
        const auto first = samples(1, 2), second = samples(3, 3);
        const Bytes packet = test_support::PacketBuilder()
                                 .compressed(test_support::mbpMessage(first, c.cm))
                                 .compressed(test_support::mbpMessage(samples(9, 1), c.cm, 7202))
                                 .compressed(test_support::mbpMessage(second, c.cm))
                                 .compressed(test_support::mbpMessage({}, c.cm))
                                 .build();
        std::vector<MbpRecord> all = first;
        all.insert(all.end(), second.begin(), second.end());
        for (const std::string& profile : c.profiles) {
            SCOPED_TRACE(std::string(c.name) + " in " + profile);
            test_support::Library lib(profile);
            const Outcome o = call(lib, c, packet, 7208);
            EXPECT_EQ(o.result, 5);
            EXPECT_EQ(o.table, expectedTable(all, c.cm, c.slots, c.tableBytes));
            EXPECT_EQ(o.out, fileNameLines(c, o.fileStamp) + found(c.cm) + closingLines(c, first) +
                                 different(c.cm, 7202, 7208) + found(c.cm) +
                                 closingLines(c, second) + found(c.cm));
            // The CM token bytes 80 01 are a positive number.
            int32_t token0;
            std::memcpy(&token0, o.table.data(), 4);
            EXPECT_EQ(token0, 32769);
        }
    }
}

// More matching records than rows: the first 30 are copied, the result says
// 30, and nothing is written past the table (the area is fenced).
TEST_F(ColumnReaders, StopAtRowThirty) {
    // 20 + 20 matching records against 30 rows: all 20 of the first message and the first 10 of
    // the second are copied, and only those 10 get ClosingPrice lines.
    for (const ReaderCase& c : cases()) {
        const auto first = samples(100, 20), second = samples(200, 20);
        const Bytes packet = test_support::PacketBuilder()
                                 .compressed(test_support::mbpMessage(first, c.cm))
                                 .compressed(test_support::mbpMessage(second, c.cm))
                                 .build();
        std::vector<MbpRecord> rows = first;
        rows.insert(rows.end(), second.begin(), second.begin() + 10);
        for (const std::string& profile : c.profiles) {
            SCOPED_TRACE(std::string(c.name) + " in " + profile);
            test_support::Library lib(profile);
            const Outcome o = call(lib, c, packet, 7208);
            EXPECT_EQ(o.result, 30);
            EXPECT_EQ(o.table, expectedTable(rows, c.cm, c.slots, c.tableBytes));
            EXPECT_EQ(o.out, fileNameLines(c, o.fileStamp) + found(c.cm) + closingLines(c, first) +
                                 found(c.cm) +
                                 closingLines(c, {second.begin(), second.begin() + 10}));
        }
    }
}

// Filter -7208 matches neither code, so the table stays all sentinel and only the two "Different
// TRCode" lines print, message code before filter.
TEST_F(ColumnReaders, NoMatchLeavesTheTableAndReturnsZero) {
    for (const ReaderCase& c : cases()) {
        const Bytes packet = test_support::PacketBuilder()
                                 .compressed(test_support::mbpMessage(samples(1, 2), c.cm))
                                 .compressed(test_support::mbpMessage(samples(3, 1), c.cm, 7202))
                                 .build();
        for (const std::string& profile : c.profiles) {
            SCOPED_TRACE(std::string(c.name) + " in " + profile);
            test_support::Library lib(profile);
            const Outcome o = call(lib, c, packet, -7208);
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.table, Bytes(c.tableBytes, kSentinel));
            EXPECT_EQ(o.out, fileNameLines(c, o.fileStamp) + different(c.cm, 7208, -7208) +
                                 different(c.cm, 7202, -7208));
        }
    }
}

// Every line of a call on one block holding one matching message of one
// record, the debug switch on, for each trace set and header dump form.
TEST_F(ColumnReaders, DebugOnPrintsTheWholeWalk) {
    for (const ReaderCase& c : cases()) {
        const auto rec = samples(5, 1);
        const Bytes msg = test_support::mbpMessage(rec, c.cm);
        const Bytes packet = test_support::PacketBuilder().compressed(msg).build();
        // The block's compressed length from packet bytes 4 and 5, read big-endian; clenLe reads
        // the same two bytes little-endian as a signed 16-bit number, e.g. bytes 01 2C give 300
        // and 11265, and the debug line prints both.
        const int clen = packet[4] << 8 | packet[5];
        const int clenLe = static_cast<int16_t>(packet[5] << 8 | packet[4]);
        const std::string n = c.cm ? "GetLTPEQ" : "GetLTP";
        const std::string size = std::to_string(msg.size());
        // The header dump prints CM messages with an extra leading text; the length it shows is
        // the message size minus 8.
        const std::string dump = std::string(c.cm ? "\t\tMsg HDR start H S " : "") +
                                 "123456 CH 7208 4321 Msg HDR LEN " +
                                 std::to_string(msg.size() - 8) + "  END \n";
        const std::string mbp = c.cm ? "ProcessMBPEQ" : "ProcessMBP";
        for (const std::string& profile : c.profiles) {
            SCOPED_TRACE(std::string(c.name) + " in " + profile);
            test_support::Library lib(profile);
            const Outcome o = call(lib, c, packet, 7208, 1);
            EXPECT_EQ(o.result, 1);
            // The "compresed len" line names GetLTP for every reader, and the "lzoing.." text has
            // no newline, so the ssize line continues it.
            EXPECT_EQ(o.out, fileNameLines(c, o.fileStamp) + "\n " + n + ":Start\n" + "\t " + n +
                                 ": 2 256  packets 1\n" +
                                 "\t GetLTP: compresed len should be > 0 " + std::to_string(clen) +
                                 " " + std::to_string(clenLe) + "\n" + "\t\t " + n + ":lzoing.. " +
                                 "\t\t " + n + ":ssize " + size + " errcode 0\n" + dump +
                                 found(c.cm) + closingLines(c, rec) + "\t\t" + mbp +
                                 ":final uncompress size" + size + " \n" + mbp + ":DONE\n");
        }
    }
}

// An empty block prints the zero-length line (always) and ends the useful
// part of the walk: the block behind it is not read.
TEST_F(ColumnReaders, EmptyBlockEndsTheWalk) {
    // The first message is copied and the block after the empty one is never read: result 1, the
    // table holds only row 0, and the zero-length line appears twice with the debug switch off.
    for (const ReaderCase& c : cases()) {
        const auto first = samples(1, 1);
        const Bytes packet = test_support::PacketBuilder()
                                 .compressed(test_support::mbpMessage(first, c.cm))
                                 .empty()
                                 .compressed(test_support::mbpMessage(samples(2, 1), c.cm))
                                 .build();
        for (const std::string& profile : c.profiles) {
            SCOPED_TRACE(std::string(c.name) + " in " + profile);
            test_support::Library lib(profile);
            const Outcome o = call(lib, c, packet, 7208);
            EXPECT_EQ(o.result, 1);
            EXPECT_EQ(o.table, expectedTable(first, c.cm, c.slots, c.tableBytes));
            const std::string zero = "\t GetLTP: SKIPPING Uncompresed packets\n";
            EXPECT_EQ(o.out, fileNameLines(c, o.fileStamp) + found(c.cm) + closingLines(c, first) +
                                 zero + zero);
        }
    }
}

// GetLTP2: the layout flag chooses the table and the record layout, the F&O
// trace set prints either way; its blocks step over an empty block.
class GetLtp2 : public ::testing::TestWithParam<std::string> {};

// Flag 0 writes the F&O table in the F&O layout; any other flag, -3 included, reads the CM layout
// into the CM table, and the other table keeps every sentinel byte.
TEST_P(GetLtp2, LayoutFlagChoosesTableAndLayout) {
    test_support::Library lib(GetParam());
    auto ltp2 = lib.bind<Ltp2Fn>("GetLTP2");
    const std::vector<Slot> ltp = {col(0, kToken), col(1, kLtp)};
    for (int32_t flag : {0, 1, -3}) {
        const bool cm = flag != 0;
        const auto recs = samples(1, 3);
        const Bytes msg = test_support::mbpMessage(recs, cm);
        Bytes packet = test_support::PacketBuilder().compressed(msg).build();
        packet.resize(TICKORA_PACKET_CAPACITY, 0);
        Bytes scratch(TICKORA_SCRATCH_CAPACITY, 0);
        test_support::FencedArea fo(240, kSentinel), cmTable(240, kSentinel);
        lib.setPrintDebug(1);
        test_support::StdoutCapture cap;
        const int32_t result = ltp2(reinterpret_cast<const char*>(packet.data()),
                                    reinterpret_cast<char*>(scratch.data()), 7208, 0, 0,
                                    reinterpret_cast<int32_t*>(fo.data()),
                                    reinterpret_cast<int32_t*>(cmTable.data()), flag);
        const std::string out = cap.take();
        lib.setPrintDebug(0);
        EXPECT_EQ(result, 3);
        const Bytes written = expectedTable(recs, cm, ltp, 240), untouched(240, kSentinel);
        EXPECT_EQ(Bytes(fo.data(), fo.data() + 240), cm ? untouched : written) << flag;
        EXPECT_EQ(Bytes(cmTable.data(), cmTable.data() + 240), cm ? written : untouched) << flag;
        const std::string dump = std::string(cm ? "\t\tMsg HDR start H S " : "") +
                                 "123456 CH 7208 4321 Msg HDR LEN " +
                                 std::to_string(msg.size() - 8) + "  END \n";
        // With debug on the trace always names GetLTP and prints the F&O FOUND line, never
        // GetLTPEQ, whatever the flag.
        EXPECT_EQ(out.rfind("\n GetLTP:Start\n", 0), 0u) << out;
        EXPECT_NE(out.find("\t\t GetLTP:ssize " + std::to_string(msg.size()) + " errcode 0\n" +
                           dump + found(false)),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("GetLTPEQ"), std::string::npos) << out;
    }
}

// Same packet through both readers: GetLTP2 with flag 0 steps over the empty block and copies 2 +
// 1 rows with one zero-length line, while GetLTP stops there with 2 rows and the line twice.
TEST_P(GetLtp2, StepsOverAnEmptyBlockWhereGetLtpStops) {
    test_support::Library lib(GetParam());
    const auto first = samples(1, 2), third = samples(5, 1);
    Bytes packet = test_support::PacketBuilder()
                       .compressed(test_support::mbpMessage(first, false))
                       .empty()
                       .compressed(test_support::mbpMessage(third, false))
                       .build();
    packet.resize(TICKORA_PACKET_CAPACITY, 0);
    Bytes scratch(TICKORA_SCRATCH_CAPACITY, 0);
    const std::vector<Slot> ltp = {col(0, kToken), col(1, kLtp)};
    const std::string zero = "\t GetLTP: SKIPPING Uncompresed packets\n";
    lib.setPrintDebug(0);

    test_support::FencedArea a(240, kSentinel), unused(240, kSentinel);
    test_support::StdoutCapture capA;
    const int32_t ra = lib.bind<Ltp2Fn>("GetLTP2")(
        reinterpret_cast<const char*>(packet.data()), reinterpret_cast<char*>(scratch.data()), 7208,
        0, 0, reinterpret_cast<int32_t*>(a.data()), reinterpret_cast<int32_t*>(unused.data()), 0);
    const std::string outA = capA.take();
    std::vector<MbpRecord> both = first;
    both.insert(both.end(), third.begin(), third.end());
    EXPECT_EQ(ra, 3);
    EXPECT_EQ(Bytes(a.data(), a.data() + 240), expectedTable(both, false, ltp, 240));
    EXPECT_EQ(outA, found(false) + zero + found(false));

    test_support::FencedArea b(240, kSentinel);
    test_support::StdoutCapture capB;
    const int32_t rb =
        lib.bind<Reader>("GetLTP")(reinterpret_cast<const char*>(packet.data()),
                                   reinterpret_cast<char*>(scratch.data()), 7208, 0, 0, b.data());
    const std::string outB = capB.take();
    lib.setPrintDebug(1);
    EXPECT_EQ(rb, 2);
    EXPECT_EQ(Bytes(b.data(), b.data() + 240), expectedTable(first, false, ltp, 240));
    EXPECT_EQ(outB, found(false) + zero + zero);
}

// Test name suffixes may hold only letters, digits and underscores, so each '-' in a profile name
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Profiles, GetLtp2, ::testing::ValuesIn(kAll), [](const auto& info) {
    std::string n = info.param;
    for (char& ch : n)
        if (ch == '-') ch = '_';
    return n;
});

}  // namespace
