// tickora decode: exact rows of known packets in both layouts and both
// formats, the group and port filter, --limit, frames that are no datagram,
// malformed packets, captures cut short and files that are no capture.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "feed/capture_reader.h"
#include "feed/capture_writer.h"
#include "tools/tool_support.h"

namespace {

using namespace test_support;
using namespace test_support::tool;

// There are 23 columns. Every row below has exactly this many fields, with empty ones for columns
// its kind lacks.
const std::string kHeader =
    "packet,time,kind,token,ltp,ltq,volume,buy_price,buy_qty,sell_price,sell_qty,open,high,low,"
    "close,market_type,fill_price,fill_volume,oi,day_hi_oi,day_lo_oi,name,spot_price\n";

// Packet 1 carries six records and packet 2 carries one. The F&O ticker rows fill day_hi_oi and
// day_lo_oi.
const std::string kFoRows =
    "1,1700000000.250000,mbp,40001,124450,76,7001000,124400,1100,124525,1600,122000,126000,-120000,121000,,,,,,,,\n"
    "1,1700000000.250000,mbp,40002,125450,77,7002000,125400,2100,125525,2600,123000,127000,-121000,122000,,,,,,,,\n"
    "1,1700000000.250000,ticker,50003,,,,,,,,,,,,4,99065,100,-1003,2000003,999997,,\n"
    "1,1700000000.250000,ticker,50004,,,,,,,,,,,,1,99165,125,-1004,2000004,999996,,\n"
    "1,1700000000.250000,spot,,,,,,,,,,,,,,,,,,,ALPHA INDEX,512\n"
    "1,1700000000.250000,spot,,,,,,,,,,,,,,,,,,,\"Beta, \"\"Idx\"\"\",-5\n"
    "2,1700000000.260000,mbp,40003,126450,78,7003000,126400,3100,126525,3600,124000,128000,-122000,123000,,,,,,,,\n";

// The CM ticker record has no day bounds; its extra value is the oi column.
const std::string kCmRows =
    "1,1700000000.250000,mbp,40001,124450,76,7001000,124400,1100,124525,1600,122000,126000,-120000,121000,,,,,,,,\n"
    "1,1700000000.250000,mbp,40002,125450,77,7002000,125400,2100,125525,2600,123000,127000,-121000,122000,,,,,,,,\n"
    "1,1700000000.250000,ticker,50003,,,,,,,,,,,,4,99065,100,-1003,,,,\n"
    "1,1700000000.250000,ticker,50004,,,,,,,,,,,,1,99165,125,-1004,,,,\n"
    "1,1700000000.250000,spot,,,,,,,,,,,,,,,,,,,ALPHA INDEX,512\n"
    "1,1700000000.250000,spot,,,,,,,,,,,,,,,,,,,\"Beta, \"\"Idx\"\"\",-5\n"
    "2,1700000000.260000,mbp,40003,126450,78,7003000,126400,3100,126525,3600,124000,128000,-122000,123000,,,,,,,,\n";

// Stderr ends with three lines in this order: record counts, malformed packets, frames passed
// over. The defaults are all zero.
std::string summary(const std::string& counts, const std::string& malformed = "0",
                    const std::string& passedOver =
                        "0 (0 not UDP over IPv4, 0 truncated, 0 to another group or port)") {
    return "tickora decode: " + counts + "\ntickora decode: malformed packets: " + malformed +
           "\ntickora decode: frames passed over: " + passedOver + "\n";
}

// The summary of a run with the default layout, auto: F&O, picked from the
// first `picked` packets (none: F&O, the default).
std::string autoSummary(size_t picked, const std::string& counts, const std::string& malformed = "0",
                        const std::string& passedOver =
                            "0 (0 not UDP over IPv4, 0 truncated, 0 to another group or port)") {
    // The layout line goes right after the counts line. For example, picked = 1 gives "picked from
    // the first 1 packet)", and 0 gives the default wording.
    std::string s = summary(counts, malformed, passedOver);
    const std::string line =
        picked == 0 ? "tickora decode: layout: F&O (no packets to pick from; the default)\n"
                    : "tickora decode: layout: F&O (picked from the first " +
                          std::to_string(picked) + (picked == 1 ? " packet)\n" : " packets)\n");
    return s.insert(s.find('\n') + 1, line);
}

TEST(Decode, KnownPacketsGiveExactRowsInBothLayouts) {
    TempDir dir;
    for (const bool cm : {false, true}) {
        SCOPED_TRACE(cm ? "CM" : "F&O");
        const std::string capture = dir.file(cm ? "cm.pcap" : "fo.pcap");
        writeKnownCapture(capture, cm);
        // With an explicit layout the summary has no layout line, so plain summary() is expected.
        const Outcome r = tickora({"decode", capture, "--layout", cm ? "cm" : "fo"});
        EXPECT_TRUE(r.exited(0));
        EXPECT_EQ(r.out, kHeader + (cm ? kCmRows : kFoRows));
        EXPECT_EQ(r.err,
                  summary("2 packets, 7 records (3 market by price, 2 ticker, 2 spot price)"));
    }
}

// The default layout is picked from the first packets: the one that leaves
// no message short of its records. A wrong layout given explicitly shows
// in the counts: F&O records read as CM leave bytes past them.
TEST(Decode, TheLayoutIsPickedAndAWrongOneShows) {
    TempDir dir;
    for (const bool cm : {false, true}) {
        SCOPED_TRACE(cm ? "CM" : "F&O");
        const std::string capture = dir.file(cm ? "cm.pcap" : "fo.pcap");
        writeKnownCapture(capture, cm);
        const Outcome r = tickora({"decode", capture});
        EXPECT_TRUE(r.exited(0));
        EXPECT_EQ(r.out, kHeader + (cm ? kCmRows : kFoRows));
        std::string expected =
            summary("2 packets, 7 records (3 market by price, 2 ticker, 2 spot price)");
        // For CM the pick line names CM, so it is inserted by hand instead of through autoSummary.
        if (cm)
            expected.insert(expected.find('\n') + 1,
                            "tickora decode: layout: CM (picked from the first 2 packets)\n");
        else
            expected = autoSummary(2, "2 packets, 7 records (3 market by price, 2 ticker, 2 spot price)");
        EXPECT_EQ(r.err, expected);
    }
    const Outcome wrong = tickora({"decode", dir.file("fo.pcap"), "--layout", "cm"});
    EXPECT_TRUE(wrong.exited(0));
    // After the counts line comes the malformed line, then a line about bytes past records that
    // appears only when some message has them.
    EXPECT_EQ(lines(wrong.err)[1], "tickora decode: malformed packets: 0");
    EXPECT_EQ(lines(wrong.err)[2],
              "tickora decode: messages with bytes past their records: 3 (padded, or read in "
              "another layout than their own)");
    EXPECT_EQ(lines(wrong.err).back(),
              "tickora decode: the packets do not fit the CM layout given: 3 messages with bytes "
              "past their records, 0 short of their records (--layout auto picks the layout from "
              "the packets)");
}

// Each JSON line carries exactly the non-empty CSV columns of the same row,
// as numbers (time to the microsecond) or, for kind and name, as text.
void expectJsonMatchesCsv(const std::string& capture, const std::vector<std::string>& options) {
    std::vector<std::string> args{"decode", capture};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome csv = tickora(args);
    args.insert(args.end(), {"--format", "json"});
    const Outcome json = tickora(args);
    ASSERT_TRUE(csv.exited(0));
    ASSERT_TRUE(json.exited(0));
    // Stderr does not depend on the output format.
    EXPECT_EQ(csv.err, json.err);
    const std::vector<std::string> csvLines = lines(csv.out), jsonLines = lines(json.out);
    // The CSV has one more line than the JSON, its header, which supplies the JSON key names.
    ASSERT_EQ(csvLines.size(), jsonLines.size() + 1);
    const std::vector<std::string> columns = csvFields(csvLines[0]);
    for (size_t i = 0; i < jsonLines.size(); ++i) {
        SCOPED_TRACE(csvLines[i + 1]);
        const nlohmann::json row = nlohmann::json::parse(jsonLines[i]);
        const std::vector<std::string> fields = csvFields(csvLines[i + 1]);
        ASSERT_EQ(fields.size(), columns.size());
        size_t filled = 0;
        for (size_t c = 0; c < columns.size(); ++c) {
            if (fields[c].empty()) continue;
            ++filled;
            // at() throws on a missing key, which fails the test, so every non-empty CSV field
            // must appear in the JSON.
            const nlohmann::json& v = row.at(columns[c]);
            if (columns[c] == "kind" || columns[c] == "name")
                EXPECT_EQ(v.get<std::string>(), fields[c]);
            else if (columns[c] == "time")
                EXPECT_NEAR(v.get<double>(), std::stod(fields[c]), 5e-7);
            else
                EXPECT_EQ(v.get<int64_t>(), std::stoll(fields[c])) << columns[c];
        }
        // An equal key count means the JSON has no key for an empty CSV field.
        EXPECT_EQ(row.size(), filled);
    }
}

TEST(Decode, JsonLinesMatchTheCsvRows) {
    TempDir dir;
    writeKnownCapture(dir.file("fo.pcap"), false);
    writeKnownCapture(dir.file("cm.pcap"), true);
    expectJsonMatchesCsv(dir.file("fo.pcap"), {});
    expectJsonMatchesCsv(dir.file("cm.pcap"), {"--layout", "cm"});
    for (const char* layout : {"fo", "cm"}) {
        const std::string sample = dir.file(std::string("sample-") + layout + ".pcap");
        // A 60-packet synthetic sample per layout exercises more rows than the known capture does.
        ASSERT_TRUE(tickora({"synth", sample, "--layout", layout, "--packets", "60"}).exited(0));
        expectJsonMatchesCsv(sample, {"--layout", layout});
    }
}

// The JSON lines of the known packets, byte for byte: keys in the CSV's
// order, no spaces, the time as the shortest number that reads back as it,
// a name's quotes escaped.
TEST(Decode, JsonLinesAreExactlyTheseBytes) {
    TempDir dir;
    writeKnownCapture(dir.file("fo.pcap"), false);
    writeKnownCapture(dir.file("cm.pcap"), true);
    const std::string mbp =
        "{\"packet\":1,\"time\":1700000000.25,\"kind\":\"mbp\",\"token\":40001,\"ltp\":124450,"
        "\"ltq\":76,\"volume\":7001000,\"buy_price\":124400,\"buy_qty\":1100,\"sell_price\":124525,"
        "\"sell_qty\":1600,\"open\":122000,\"high\":126000,\"low\":-120000,\"close\":121000}\n"
        "{\"packet\":1,\"time\":1700000000.25,\"kind\":\"mbp\",\"token\":40002,\"ltp\":125450,"
        "\"ltq\":77,\"volume\":7002000,\"buy_price\":125400,\"buy_qty\":2100,\"sell_price\":125525,"
        "\"sell_qty\":2600,\"open\":123000,\"high\":127000,\"low\":-121000,\"close\":122000}\n";
    const std::string foTicker =
        "{\"packet\":1,\"time\":1700000000.25,\"kind\":\"ticker\",\"token\":50003,"
        "\"market_type\":4,\"fill_price\":99065,\"fill_volume\":100,\"oi\":-1003,"
        "\"day_hi_oi\":2000003,\"day_lo_oi\":999997}\n"
        "{\"packet\":1,\"time\":1700000000.25,\"kind\":\"ticker\",\"token\":50004,"
        "\"market_type\":1,\"fill_price\":99165,\"fill_volume\":125,\"oi\":-1004,"
        "\"day_hi_oi\":2000004,\"day_lo_oi\":999996}\n";
    const std::string cmTicker =
        "{\"packet\":1,\"time\":1700000000.25,\"kind\":\"ticker\",\"token\":50003,"
        "\"market_type\":4,\"fill_price\":99065,\"fill_volume\":100,\"oi\":-1003}\n"
        "{\"packet\":1,\"time\":1700000000.25,\"kind\":\"ticker\",\"token\":50004,"
        "\"market_type\":1,\"fill_price\":99165,\"fill_volume\":125,\"oi\":-1004}\n";
    const std::string rest =
        "{\"packet\":1,\"time\":1700000000.25,\"kind\":\"spot\",\"name\":\"ALPHA INDEX\","
        "\"spot_price\":512}\n"
        "{\"packet\":1,\"time\":1700000000.25,\"kind\":\"spot\",\"name\":\"Beta, \\\"Idx\\\"\","
        "\"spot_price\":-5}\n"
        "{\"packet\":2,\"time\":1700000000.26,\"kind\":\"mbp\",\"token\":40003,\"ltp\":126450,"
        "\"ltq\":78,\"volume\":7003000,\"buy_price\":126400,\"buy_qty\":3100,\"sell_price\":126525,"
        "\"sell_qty\":3600,\"open\":124000,\"high\":128000,\"low\":-122000,\"close\":123000}\n";
    // No layout is given, so auto must pick CM for the CM capture to give the shorter ticker
    // lines.
    const Outcome fo = tickora({"decode", dir.file("fo.pcap"), "--format", "json"});
    EXPECT_TRUE(fo.exited(0));
    EXPECT_EQ(fo.out, mbp + foTicker + rest);
    const Outcome cm = tickora({"decode", dir.file("cm.pcap"), "--format", "json"});
    EXPECT_TRUE(cm.exited(0));
    EXPECT_EQ(cm.out, mbp + cmTicker + rest);
}

// Spot names are bytes as sent: in JSON, quotes, backslashes and control
// characters escaped and bytes that are no UTF-8 replaced, exactly as
// nlohmann-json writes them; in CSV, quoted where they hold a separator.
TEST(Decode, OddNamesAreWrittenAsTheJsonLibraryAndCsvQuoteThem) {
    TempDir dir;
    const std::string capture = dir.file("names.pcap");
    // The names mix control characters, valid UTF-8, a lone Latin-1 byte, a cut-off four-byte
    // sequence, a newline and a quote.
    const std::vector<std::string> names = {
        "tab\there", "back\\slash", "bell\x07\x1F\x7F", "caf\xC3\xA9", "caf\xE9 x", "\xF0\x9F\x98",
        "line\nend", "q\"", "22 characters long abc"};
    {
        std::vector<SpotRecord> spots;
        // Each spot price is the name's index, so a row's price identifies its name.
        for (size_t i = 0; i < names.size(); ++i) spots.push_back({names[i], static_cast<int32_t>(i)});
        PacketBuilder b;
        b.uncompressed(spotMessage(spots));
        const Bytes p = b.build();
        tk::feed::CaptureWriter w;
        std::string error;
        ASSERT_TRUE(w.open(capture, error));
        // The arguments are time, source, destination, source port, destination port and payload,
        // the same fields CaptureReader returns.
        w.write(1700000000.0, 0xC0000201, 0xEF010203, 5000, 62625, p.data(), p.size());
        ASSERT_TRUE(w.close());
    }
    const Outcome json = tickora({"decode", capture, "--format", "json"});
    const Outcome csv = tickora({"decode", capture});
    ASSERT_TRUE(json.exited(0));
    ASSERT_TRUE(csv.exited(0));
    const std::vector<std::string> jsonLines = lines(json.out), csvLines = lines(csv.out);
    ASSERT_EQ(jsonLines.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        // ordered_json keeps insertion order, so the dump lists keys in CSV column order.
        const nlohmann::ordered_json row{{"packet", 1},           {"time", 1700000000.0},
                                         {"kind", "spot"},        {"name", names[i]},
                                         {"spot_price", static_cast<int32_t>(i)}};
        // A compact dump with the replace handler substitutes U+FFFD for invalid UTF-8 instead of
        // throwing, and decode's output must match it byte for byte.
        EXPECT_EQ(jsonLines[i], row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // CSV: the line end inside a name makes its row two lines.
    EXPECT_NE(csv.out.find(",\"line\nend\",6\n"), std::string::npos);
    EXPECT_NE(csv.out.find(",\"q\"\"\",7\n"), std::string::npos);
    // A tab is not a CSV separator, so this name stays unquoted.
    EXPECT_NE(csv.out.find(",tab\there,0\n"), std::string::npos);
}

// Prices divided into currency units: a divisor that is a power of ten
// gives exact decimals, any other the shortest number that reads back as
// the quotient; the other columns stay as sent.
TEST(Decode, PricesInCurrencyUnits) {
    TempDir dir;
    writeKnownCapture(dir.file("fo.pcap"), false);
    // Divisor 100, the default as the first two cases show, gives two decimals: 124450 becomes
    // 1244.50. Quantities, volumes, tokens and open interest are unchanged.
    const std::string hundredths =
        "1,1700000000.250000,mbp,40001,1244.50,76,7001000,1244.00,1100,1245.25,1600,1220.00,1260.00,-1200.00,1210.00,,,,,,,,\n"
        "1,1700000000.250000,mbp,40002,1254.50,77,7002000,1254.00,2100,1255.25,2600,1230.00,1270.00,-1210.00,1220.00,,,,,,,,\n"
        "1,1700000000.250000,ticker,50003,,,,,,,,,,,,4,990.65,100,-1003,2000003,999997,,\n"
        "1,1700000000.250000,ticker,50004,,,,,,,,,,,,1,991.65,125,-1004,2000004,999996,,\n"
        "1,1700000000.250000,spot,,,,,,,,,,,,,,,,,,,ALPHA INDEX,5.12\n"
        "1,1700000000.250000,spot,,,,,,,,,,,,,,,,,,,\"Beta, \"\"Idx\"\"\",-0.05\n"
        "2,1700000000.260000,mbp,40003,1264.50,78,7003000,1264.00,3100,1265.25,3600,1240.00,1280.00,-1220.00,1230.00,,,,,,,,\n";
    const struct {
        std::vector<std::string> options;
        std::string rows;
    } cases[] = {
        {{"--prices", "currency"}, hundredths},
        {{"--prices", "currency", "--price-divisor", "100"}, hundredths},
        {{"--prices", "currency", "--price-divisor", "1"}, kFoRows},
        {{"--prices", "wire"}, kFoRows},
        {{"--prices", "currency", "--price-divisor", "100000"},
         "1,1700000000.250000,mbp,40001,1.24450,76,7001000,1.24400,1100,1.24525,1600,1.22000,1.26000,-1.20000,1.21000,,,,,,,,\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> args{"decode", dir.file("fo.pcap")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = tickora(args);
        EXPECT_TRUE(r.exited(0));
        // Only a prefix is compared, so the divisor 100000 case checks just its first row. 124450
        // becomes 1.24450, with five decimals for five zeros.
        EXPECT_EQ(r.out.substr(0, kHeader.size() + c.rows.size()), kHeader + c.rows);
    }
    // Seven: the quotient's shortest text, in CSV and in JSON.
    const Outcome sevenths =
        tickora({"decode", dir.file("fo.pcap"), "--prices", "currency", "--price-divisor", "7"});
    ASSERT_TRUE(sevenths.exited(0));
    const std::vector<std::string> row = csvFields(lines(sevenths.out)[1]);
    // 124450 / 7 is not exact, so the shortest text that reads back as the double is printed.
    EXPECT_EQ(row[4], "17778.571428571428");  // 124450 / 7
    EXPECT_EQ(std::stod(row[7]), 124400 / 7.0);
    const Outcome json = tickora({"decode", dir.file("fo.pcap"), "--prices", "currency",
                                  "--format", "json", "--limit", "1"});
    const nlohmann::json first = nlohmann::json::parse(lines(json.out)[0]);
    EXPECT_EQ(first.at("ltp").get<double>(), 1244.5);
    EXPECT_EQ(first.at("ltq").get<int>(), 76);
    // The JSON text keeps the fixed decimals, "1244.50", while it still parses to 1244.5.
    EXPECT_NE(json.out.find("\"ltp\":1244.50,"), std::string::npos);
    EXPECT_NE(json.out.find("\"spot_price\":-0.05}"), std::string::npos);
}

TEST(Decode, TimesAsIsoText) {
    TempDir dir;
    writeKnownCapture(dir.file("fo.pcap"), false);
    const Outcome csv = tickora({"decode", dir.file("fo.pcap"), "--time", "iso"});
    ASSERT_TRUE(csv.exited(0));
    std::string expected = kFoRows;
    // 1700000000 seconds is 2023-11-14T22:13:20Z, and every timestamp in the expected rows is
    // swapped for its ISO text.
    for (const auto& [seconds, iso] : {std::pair<std::string, std::string>{
                                           "1700000000.250000", "2023-11-14T22:13:20.250000Z"},
                                       {"1700000000.260000", "2023-11-14T22:13:20.260000Z"}})
        for (size_t at; (at = expected.find(seconds)) != std::string::npos;)
            expected.replace(at, seconds.size(), iso);
    EXPECT_EQ(csv.out, kHeader + expected);
    const Outcome json = tickora({"decode", dir.file("fo.pcap"), "--time", "iso", "--format", "json"});
    ASSERT_TRUE(json.exited(0));
    // rfind(prefix, 0) == 0 tests for a prefix. In JSON the ISO time becomes a string.
    EXPECT_EQ(json.out.rfind("{\"packet\":1,\"time\":\"2023-11-14T22:13:20.250000Z\",\"kind\":\"mbp\",", 0), 0u);
    EXPECT_EQ(lines(json.out).back().rfind("{\"packet\":2,\"time\":\"2023-11-14T22:13:20.260000Z\",", 0),
              0u);
}

// Filters keep whole rows of the records asked for; spot prices have no
// token. The summary still counts every record, and says the rows kept.
TEST(Decode, TokenAndKindFiltersKeepTheirRows) {
    TempDir dir;
    writeKnownCapture(dir.file("fo.pcap"), false);
    const std::vector<std::string> all = lines(kFoRows);
    const struct {
        std::vector<std::string> filter;
        // The numbers are indices into the lines of kFoRows.
        std::vector<size_t> rows;  // of kFoRows
    } cases[] = {
        {{"--token", "40001"}, {0}},
        {{"--token", "40002,50004,40003"}, {1, 3, 6}},
        {{"--token", "40002", "--token", "50003"}, {1, 2}},
        {{"--token", "99"}, {}},
        {{"--kind", "spot"}, {4, 5}},
        {{"--kind", "mbp,ticker"}, {0, 1, 2, 3, 6}},
        {{"--kind", "ticker", "--token", "40001,50004"}, {3}},
        {{"--kind", "spot", "--token", "40001"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"decode", dir.file("fo.pcap")};
        args.insert(args.end(), c.filter.begin(), c.filter.end());
        SCOPED_TRACE(c.filter.back());
        const Outcome r = tickora(args);
        EXPECT_TRUE(r.exited(0));
        std::string expected = kHeader;
        for (size_t i : c.rows) expected += all[i] + "\n";
        EXPECT_EQ(r.out, expected);
        // The counts line always covers every record decoded, not just the rows kept.
        EXPECT_EQ(lines(r.err)[0],
                  "tickora decode: 2 packets, 7 records (3 market by price, 2 ticker, 2 spot price)");
        EXPECT_EQ(lines(r.err)[1], "tickora decode: rows written: " + std::to_string(c.rows.size()) +
                                       " (the records of the kinds and tokens asked for)");
    }
}

// The ten depth levels as the Python package's DataFrames name them: after
// every other column in CSV (empty in other rows), after close in JSON.
TEST(Decode, DepthAddsTheTenLevels) {
    TempDir dir;
    writeKnownCapture(dir.file("fo.pcap"), false);
    std::string depthHeader, depthColumns[20];
    // i runs on across both sides, filling buy1_price, buy1_qty, … sell5_qty into 20 slots.
    for (int side = 0, i = 0; side < 2; ++side)
        for (int level = 1; level <= 5; ++level)
            for (const char* what : {"_price", "_qty"})
                depthColumns[i++] = (side ? "sell" : "buy") + std::to_string(level) + what;
    for (const std::string& c : depthColumns) depthHeader += "," + c;
    // The known market-by-price rows are samples 1, 2 and 3 in packet order, so their depth is
    // rebuilt from them.
    auto depthValues = [](int sample) {
        const MbpRecord r = MbpRecord::sample(sample);
        std::string v;
        for (const DepthEntry& d : r.depth)
            v += "," + std::to_string(d.price) + "," + std::to_string(d.quantity);
        return v;
    };
    // Each non-mbp row gets 20 empty fields, one comma each.
    const std::string empty(20, ',');
    const std::vector<std::string> rows = lines(kFoRows);
    // The header's newline is dropped before the depth columns are appended.
    const std::string expected = kHeader.substr(0, kHeader.size() - 1) + depthHeader + "\n" +
                                 rows[0] + depthValues(1) + "\n" + rows[1] + depthValues(2) + "\n" +
                                 rows[2] + empty + "\n" + rows[3] + empty + "\n" + rows[4] + empty +
                                 "\n" + rows[5] + empty + "\n" + rows[6] + depthValues(3) + "\n";
    const Outcome csv = tickora({"decode", dir.file("fo.pcap"), "--depth"});
    EXPECT_TRUE(csv.exited(0));
    EXPECT_EQ(csv.out, expected);

    const Outcome json = tickora({"decode", dir.file("fo.pcap"), "--depth", "--format", "json"});
    ASSERT_TRUE(json.exited(0));
    const std::vector<std::string> jsonRows = lines(json.out);
    const nlohmann::ordered_json mbp = nlohmann::ordered_json::parse(jsonRows[0]);
    std::vector<std::string> keys;
    for (const auto& item : mbp.items()) keys.push_back(item.key());
    // 15 market-by-price keys end at close, and the 20 depth keys follow.
    ASSERT_EQ(keys.size(), 15u + 20u);
    EXPECT_EQ(keys[14], "close");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(keys[15 + i], depthColumns[i]);
        // Even depth indices are prices and odd ones quantities of level i / 2.
        const DepthEntry& d = MbpRecord::sample(1).depth[i / 2];
        EXPECT_EQ(mbp.at(depthColumns[i]).get<int32_t>(), i % 2 ? d.quantity : d.price);
    }
    // A ticker row has 10 keys, packet through day_lo_oi, the same as without --depth.
    EXPECT_EQ(nlohmann::json::parse(jsonRows[2]).size(), 10u);  // a ticker row gains nothing
    // Prices in currency units reach the depth too.
    const Outcome currency =
        tickora({"decode", dir.file("fo.pcap"), "--depth", "--prices", "currency", "--limit", "1"});
    // The 23 base columns take indices 0 to 22, so index 23 is the first depth column.
    EXPECT_EQ(csvFields(lines(currency.out)[1])[23], "1244.00");  // buy1_price
    EXPECT_EQ(csvFields(lines(currency.out)[1])[24], "1100");     // buy1_qty
}

// A gzipped capture (pcap or pcapng, by its first bytes, whatever its
// name) reads as the capture itself, from a file or standard input; one
// cut short reads up to the cut, as a capture cut short does.
TEST(Decode, GzippedCapturesReadAsThemselves) {
    TempDir dir;
    for (const char* name : {"known.pcap", "known.pcapng"}) {
        SCOPED_TRACE(name);
        const std::string plain = dir.file(name), gzipped = plain + ".gz";
        writeKnownCapture(plain, false);
        // The gzip file differs from the plain one only in its compression. Its name ends in .gz,
        // but detection goes by content.
        writeGzip(gzipped, readFile(plain));
        const Outcome expected = tickora({"decode", plain});
        ASSERT_TRUE(expected.exited(0));
        for (const Outcome& r : {tickora({"decode", gzipped}), tickoraWithInput({"decode", "-"}, gzipped),
                                 tickora({"decode", gzipped, "--format", "json"})}) {
            EXPECT_TRUE(r.exited(0));
            // Stderr names no file, so it must match the plain run exactly.
            EXPECT_EQ(r.err, expected.err);
        }
        EXPECT_EQ(tickora({"decode", gzipped}).out, expected.out);
        EXPECT_EQ(tickoraWithInput({"decode", "-"}, gzipped).out, expected.out);
        // A pipe given by its name (/dev/stdin here) is read as it streams.
        const std::string piped = dir.file("piped.csv");
        // A shell pipe makes /dev/stdin a real pipe, so the reader cannot seek in it. Stderr is
        // discarded and only the CSV is compared.
        ASSERT_EQ(std::system(("cat '" + gzipped + "' | " TICKORA_TOOL " decode /dev/stdin > '" +
                               piped + "' 2>/dev/null").c_str()),
                  0);
        EXPECT_EQ(readFile(piped), expected.out);
        const Outcome codes = tickora({"codes", gzipped});
        EXPECT_EQ(codes.out, tickora({"codes", plain}).out);
    }
    // Named .gz but not gzipped: read as it is.
    writeKnownCapture(dir.file("plain.pcap.gz"), false);
    EXPECT_EQ(tickora({"decode", dir.file("plain.pcap.gz")}).out, kHeader + kFoRows);

    // Cut: the first packet's rows, the message of a capture cut short.
    const std::string whole = readFile(dir.file("known.pcap.gz"));
    // Removing 30 bytes cuts off the 8-byte gzip trailer and part of the compressed data, and the
    // expected rows show the second packet lost.
    writeFile(dir.file("cut.pcap.gz"), whole.substr(0, whole.size() - 30));
    const Outcome cut = tickora({"decode", dir.file("cut.pcap.gz")});
    EXPECT_TRUE(cut.exited(0));
    EXPECT_EQ(cut.out, kHeader + kFoRows.substr(0, kFoRows.rfind("2,")));
    EXPECT_EQ(lines(cut.err)[0], "tickora decode: " + dir.file("cut.pcap.gz") +
                                     ": the capture ends in the middle of a record (the file is "
                                     "cut short); everything before the cut was read");
    EXPECT_EQ(lines(cut.err).back(), "tickora decode: the capture could not be read to its end");

    // Gzipped bytes that are no capture: the one failure.
    writeGzip(dir.file("text.gz"), "packet,time\n1,2\n");
    const Outcome text = tickora({"decode", dir.file("text.gz")});
    // Exit status 1 is kept for input that cannot be read as a capture at all.
    EXPECT_TRUE(text.exited(1));
    EXPECT_EQ(text.err.rfind("tickora decode: " + dir.file("text.gz") +
                                 ": not a capture that can be read (",
                             0),
              0u);
}

TEST(Decode, LimitStopsAfterThatManyPackets) {
    TempDir dir;
    writeKnownCapture(dir.file("fo.pcap"), false);
    const Outcome r = tickora({"decode", dir.file("fo.pcap"), "--limit", "1"});
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(r.out, kHeader + kFoRows.substr(0, kFoRows.rfind("2,")));
    // With --limit 1 the auto pick looks at one packet only, hence "picked from the first 1
    // packet".
    EXPECT_EQ(r.err, autoSummary(1, "1 packet, 6 records (2 market by price, 2 ticker, 2 spot price)"));
}

// The layout is picked from the packets decoded, no more: with --limit N
// the rows are those of a capture of its first N packets, and the summary
// says how many the pick looked at. A capture with no packet to pick from
// is read in F&O, the default, and says so.
TEST(Decode, TheLayoutIsPickedFromThePacketsDecodedOnly) {
    TempDir dir;
    const std::string mixed = dir.file("mixed.pcap"), first = dir.file("first.pcap"),
                      none = dir.file("none.pcap");
    {
        RawCapture all(mixed, DLT_EN10MB), one(first, DLT_EN10MB);
        RawCapture empty(none, DLT_EN10MB);
        const auto frame = [](const Bytes& packet) { return ethernet(0x0800, ipv4Udp({}, packet)); };
        // An F&O packet, then CM ones: over all of them CM leaves fewer
        // messages short of their records.
        all.add(frame(knownPacket(1, false)));
        one.add(frame(knownPacket(1, false)));
        for (int i = 0; i < 3; ++i) all.add(frame(knownPacket(1, true)), 1700000000.5 + i);
    }
    const Outcome whole = tickora({"decode", mixed});
    EXPECT_TRUE(whole.exited(0));
    // The counts line comes first, then the layout line.
    EXPECT_EQ(lines(whole.err)[1], "tickora decode: layout: CM (picked from the first 4 packets)");
    const Outcome limited = tickora({"decode", mixed, "--limit", "1"});
    const Outcome cut = tickora({"decode", first});
    EXPECT_TRUE(limited.exited(0));
    // Limiting to one packet must match a capture that holds only that packet, in rows and in
    // stderr alike.
    EXPECT_EQ(limited.out, cut.out);
    EXPECT_EQ(limited.err, cut.err);
    EXPECT_EQ(limited.err, autoSummary(1, "1 packet, 6 records (2 market by price, 2 ticker, 2 spot price)"));
    // The empty capture and --port 1 on the mixed one both leave no packet to pick from, so both
    // fall back to F&O. The mixed capture also reports its 4 frames as passed over.
    for (const std::string& capture : {none, mixed}) {
        SCOPED_TRACE(capture);
        const std::vector<std::string> filter =
            capture == none ? std::vector<std::string>{} : std::vector<std::string>{"--port", "1"};
        std::vector<std::string> args{"decode", capture};
        args.insert(args.end(), filter.begin(), filter.end());
        const Outcome empty = tickora(args);
        EXPECT_TRUE(empty.exited(0));
        EXPECT_EQ(empty.out, kHeader);
        const std::string other = capture == none ? "0" : "4";
        EXPECT_EQ(empty.err, autoSummary(0, "0 packets, 0 records (0 market by price, 0 ticker, 0 spot price)",
                                         "0", other + " (0 not UDP over IPv4, 0 truncated, " + other +
                                                  " to another group or port)"));
    }
}

TEST(Decode, GroupAndPortKeepOnlyTheirDatagrams) {
    TempDir dir;
    const std::string capture = dir.file("groups.pcap");
    {
        tk::feed::CaptureWriter w;
        std::string error;
        ASSERT_TRUE(w.open(capture, error));
        const Bytes p = knownPacket(2, false);
        const struct {
            uint32_t group;
            uint16_t port;
        } to[] = {
            {0xEF010203, 62625}, {0xEF010204, 62625}, {0xEF010203, 62626}, {0xEF010203, 62625}};
        for (const auto& t : to)
            w.write(1700000000.0, 0xC0000201, t.group, 5000, t.port, p.data(), p.size());
        ASSERT_TRUE(w.close());
    }
    const struct {
        std::vector<std::string> filter;
        size_t rows, otherGroup;
    } cases[] = {
        {{}, 4, 0},
        {{"--group", "239.1.2.3"}, 3, 1},
        {{"--port", "62625"}, 3, 1},
        {{"--group", "239.1.2.3", "--port", "62625"}, 2, 2},
        {{"--group", "239.1.2.4", "--port", "62625"}, 1, 3},
        {{"--group", "239.9.9.9"}, 0, 4},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"decode", capture};
        args.insert(args.end(), c.filter.begin(), c.filter.end());
        const Outcome r = tickora(args);
        SCOPED_TRACE(r.err);
        EXPECT_TRUE(r.exited(0));
        EXPECT_EQ(lines(r.out).size(), 1 + c.rows);
        const std::string n = std::to_string(c.rows);
        // Each known packet 2 holds one market-by-price record, so rows, packets and records all
        // equal c.rows.
        EXPECT_EQ(r.err,
                  autoSummary(c.rows, n + (c.rows == 1 ? " packet, " : " packets, ") + n +
                              (c.rows == 1 ? " record (" : " records (") + n +
                              " market by price, 0 ticker, 0 spot price)",
                          "0",
                          std::to_string(c.otherGroup) + " (0 not UDP over IPv4, 0 truncated, " +
                              std::to_string(c.otherGroup) + " to another group or port)"));
    }
}

TEST(Decode, FramesThatAreNoWholeDatagramArePassedOverAndCounted) {
    TempDir dir;
    const std::string capture = dir.file("odd.pcap");
    const Bytes packet = knownPacket(2, false);
    const Bytes good = ethernet(0x0800, ipv4Udp({}, packet));
    {
        RawCapture c(capture, DLT_EN10MB);
        Udp tcp;
        tcp.protocol = 6;
        Udp moreFragments;
        // 0x2000 is the IPv4 more-fragments flag. 0x0010 below is a non-zero fragment offset. Both
        // are counted as not UDP over IPv4.
        moreFragments.fragment = 0x2000;
        Udp laterFragment;
        laterFragment.fragment = 0x0010;
        Bytes udpTooLong = ipv4Udp({}, packet);
        // Assuming a 20-byte IPv4 header, bytes 24–25 hold the UDP length, so raising its low byte
        // makes it exceed the IP payload.
        udpTooLong[25] =
            static_cast<uint8_t>(udpTooLong[25] + 1);  // UDP length one past the IP payload
        Bytes totalTooShort = ipv4Udp({}, packet);
        // A total length of 19 is shorter than the 20-byte IPv4 header itself.
        totalTooShort[2] = 0, totalTooShort[3] = 19;  // total length under the header
        Bytes ipv6 = ipv4Udp({}, packet);
        ipv6[0] = 0x60;

        c.add(good);
        c.add(ethernet(0x0806, Bytes(28, 0)));          // ARP: not IPv4
        c.add(ethernet(0x86DD, ipv6));                  // IPv6
        c.add(ethernet(0x0800, ipv4Udp(tcp, packet)));  // TCP
        c.add(ethernet(0x0800, ipv4Udp(moreFragments, packet)));
        c.add(ethernet(0x0800, ipv4Udp(laterFragment, packet)));
        c.add(good, 1700000000.0, good.size() - 1);  // cut by the capture length
        c.add(good, 1700000000.0, 10);               // cut inside the Ethernet header
        c.add(ethernet(0x0800, udpTooLong));
        c.add(ethernet(0x0800, totalTooShort));
        c.add(good);
    }
    const Outcome r = tickora({"decode", capture});
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(lines(r.out).size(), 3u);
    // Not UDP over IPv4 covers ARP, IPv6, TCP and the two fragments (5). Truncated covers the two
    // capture-length cuts, the long UDP length and the short total (4).
    EXPECT_EQ(r.err,
              autoSummary(2, "2 packets, 2 records (2 market by price, 0 ticker, 0 spot price)", "0",
                      "9 (5 not UDP over IPv4, 4 truncated, 0 to another group or port)"));
    // Row packet numbers count decoded datagrams, so the last frame (11) is packet 2.
    EXPECT_EQ(csvFields(lines(r.out)[2])[0], "2");  // packets count the datagrams decoded
}

TEST(Decode, MalformedPacketsAreReportedAndTheRestDecoded) {
    TempDir dir;
    const std::string capture = dir.file("malformed.pcap");
    Bytes missing = mbpMessage({MbpRecord::sample(5)}, false);
    // This byte is the record count the message announces. Decode still emits the one record
    // present.
    missing[48 + 1] = 2;  // two records announced, one sent
    // The packets run: a good one, an undecompressable block, a block past the end, missing
    // records, a block too short for a header, a 2-byte packet, and a good one. That gives 3
    // records: packets 1, 4 and 7.
    const Bytes packets[] = {
        knownPacket(2, false),
        PacketBuilder().rawBlock(6, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}).build(),
        PacketBuilder().rawBlock(400, {1, 2, 3}).build(),
        PacketBuilder().compressed(missing).build(),
        PacketBuilder().compressed(Bytes(20, 'x')).build(),
        Bytes{'2', 0},
        knownPacket(2, false),
    };
    {
        tk::feed::CaptureWriter w;
        std::string error;
        ASSERT_TRUE(w.open(capture, error));
        // Times start at +0.5 s, so packet 2 shows 1700000001.000000.
        double t = 1700000000.0;
        for (const Bytes& p : packets)
            w.write(t += 0.5, 0xC0000201, 0xEF010203, 5000, 62625, p.data(), p.size());
        ASSERT_TRUE(w.close());
    }
    const Outcome r = tickora({"decode", capture});
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(lines(r.out).size(), 4u);  // header, packet 1, the record that is there, packet 7
    EXPECT_EQ(
        r.err,
        "tickora decode: packet 2 (frame 2, time 1700000001.000000) is malformed: 1 block does not decompress cleanly; 1 message is too short for a broadcast header\n"
        "tickora decode: packet 3 (frame 3, time 1700000001.500000) is malformed: a block reaches past the end of the packet\n"
        "tickora decode: packet 4 (frame 4, time 1700000002.000000) is malformed: 1 message announces more records than it holds\n"
        "tickora decode: packet 5 (frame 5, time 1700000002.500000) is malformed: 1 message is too short for a broadcast header\n"
        "tickora decode: packet 6 (frame 6, time 1700000003.000000) is malformed: 2 bytes, too short for a block count\n" +
            autoSummary(
                7, "7 packets, 3 records (3 market by price, 0 ticker, 0 spot price)",
                "5 (1 too short for a block count, 1 with a block past the packet's end, 1 "
                "blocks not decompressing cleanly, 2 messages too short, 1 messages missing records)"));
}

TEST(Decode, OnlyTheFirstMalformedPacketsAreShown) {
    TempDir dir;
    const std::string capture = dir.file("many.pcap");
    {
        tk::feed::CaptureWriter w;
        std::string error;
        ASSERT_TRUE(w.open(capture, error));
        const Bytes bad{'2', 0, 0};
        // Each 3-byte payload is too short for a block count.
        for (int i = 0; i < 25; ++i)
            w.write(1700000000.0, 1, 0xEF010203, 1, 62625, bad.data(), bad.size());
        ASSERT_TRUE(w.close());
    }
    const Outcome r = tickora({"decode", capture});
    EXPECT_TRUE(r.exited(0));
    const std::vector<std::string> err = lines(r.err);
    // There are 20 shown packets, one "further" line, then the counts, layout, malformed and
    // passed-over lines: 25 lines, with err[23] the malformed line.
    ASSERT_EQ(err.size(), 25u);
    EXPECT_EQ(
        err[19],
        "tickora decode: packet 20 (frame 20, time 1700000000.000000) is malformed: 3 bytes, too short for a block count");
    EXPECT_EQ(err[20], "tickora decode: further malformed packets are counted, not shown");
    EXPECT_EQ(err[23].substr(0, 39), "tickora decode: malformed packets: 25 (");
}

// A file cut inside its second record, or whose second record header holds
// an impossible length: the first packet's rows, a message, a normal exit.
TEST(Decode, ACaptureIsReadUpToARecordThatCannotBeRead) {
    TempDir dir;
    const std::string whole = dir.file("whole.pcap");
    writeKnownCapture(whole, false);
    const std::string bytes = readFile(whole);
    // The second record starts after its 16-byte pcap record header, 42 bytes of Ethernet, IPv4
    // and UDP headers, and the payload, counted back from the end.
    const size_t second = bytes.size() - (16 + 42 + knownPacket(2, false).size());
    std::string badLength = bytes;
    // Offset 8 in a pcap record header is the captured length, set here to an impossibly large
    // value.
    badLength.replace(second + 8, 4, "\xF0\xFF\xFF\x7F");  // captured length
    const std::string path = dir.file("cut.pcap");
    const std::string cutShort = "tickora decode: " + path +
                                 ": the capture ends in the middle of a record (the file is cut "
                                 "short); everything before the cut was read\n";
    const struct {
        std::string file, message;
    } cases[] = {
        {bytes.substr(0, second + 5), cutShort},
        {bytes.substr(0, second + 16), cutShort},
        {bytes.substr(0, second + 16 + 30), cutShort},
        {bytes.substr(0, bytes.size() - 1), cutShort},
        {badLength, "tickora decode: " + path + ": a record near byte " +
                        std::to_string(second + 16) +
                        " cannot be read; everything before it was read, nothing after it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.size());
        writeFile(path, c.file);
        const Outcome r = tickora({"decode", path});
        EXPECT_TRUE(r.exited(0));
        EXPECT_EQ(r.out, kHeader + kFoRows.substr(0, kFoRows.rfind("2,")));
        // The read error comes first, then the normal summary for the one packet read, then a
        // closing line that the capture was not read to its end.
        EXPECT_EQ(r.err,
                  c.message +
                      autoSummary(1, "1 packet, 6 records (2 market by price, 2 ticker, 2 spot price)") +
                      "tickora decode: the capture could not be read to its end\n");
    }
}

// A capture piped in on standard input reads as the same file does.
TEST(Decode, ReadsACaptureFromStandardInput) {
    TempDir dir;
    writeKnownCapture(dir.file("fo.pcap"), false);
    const Outcome r = tickoraWithInput({"decode", "-"}, dir.file("fo.pcap"));
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(r.out, kHeader + kFoRows);
}

TEST(Decode, AFileThatIsNoCaptureIsTheOnlyFailure) {
    TempDir dir;
    writeFile(dir.file("text.pcap"), "packet,time,kind\n1,2,mbp\n");
    writeFile(dir.file("empty.pcap"), "");
    writeKnownCapture(dir.file("known.pcap"), false);
    writeFile(dir.file("header-cut.pcap"), readFile(dir.file("known.pcap")).substr(0, 10));
    // The inputs are text, an empty file, a cut global header, a missing path and a directory.
    // Each gives exit 1, no output and one error line naming the path.
    for (const char* name : {"text.pcap", "empty.pcap", "header-cut.pcap", "missing.pcap", "."}) {
        const std::string path = dir.file(name);
        SCOPED_TRACE(path);
        for (const char* command : {"decode", "codes"}) {
            const Outcome r = tickora({command, path});
            EXPECT_TRUE(r.exited(1));
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(std::string("tickora ") + command + ": " + path + ": ", 0), 0u)
                << r.err;
            EXPECT_EQ(lines(r.err).size(), 1u);
        }
    }
}

// Bytes of the sample's packets overwritten at places drawn from a seed,
// decoded in both layouts and formats: every run ends normally.
TEST(Decode, DamagedPacketsNeverCrashIt) {
    TempDir dir;
    const std::string sample = dir.file("sample.pcap"), damaged = dir.file("damaged.pcap");
    ASSERT_TRUE(tickora({"synth", sample, "--packets", "200"}).exited(0));
    {
        std::string error;
        tk::feed::CaptureReader in;
        ASSERT_TRUE(in.open(sample, error));
        tk::feed::CaptureWriter out;
        ASSERT_TRUE(out.open(damaged, error));
        uint32_t state = 12345;
        // A fixed-seed linear congruential generator, using the high bits, makes the damage the
        // same on every run.
        auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
        tk::feed::Datagram d{};
        while (in.next(d)) {
            Bytes p(d.payload, d.payload + d.size);
            // Zero to three bytes are overwritten per payload.
            for (int k = 0, n = static_cast<int>(next() % 4); k < n; ++k)
                p[next() % p.size()] = static_cast<uint8_t>(next());
            // About one payload in eight is also shortened.
            if (next() % 8 == 0) p.resize(next() % p.size());
            out.write(d.time, d.source, d.destination, d.sourcePort, d.destinationPort, p.data(),
                      p.size());
        }
        ASSERT_TRUE(out.close());
    }
    for (const char* layout : {"fo", "cm"})
        for (const char* format : {"csv", "json"}) {
            const Outcome r = tickora({"decode", damaged, "--layout", layout, "--format", format});
            EXPECT_TRUE(r.exited(0)) << layout << " " << format << " signal " << r.signal;
            // The damage is only in UDP payloads, so all 200 datagrams still reach decode and are
            // counted.
            EXPECT_NE(r.err.find("tickora decode: 200 packets"), std::string::npos);
        }
}

}  // namespace
