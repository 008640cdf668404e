// tickora codes: exact counts of messages and records per transaction code
// and block kind; frames and malformed packets counted, not fatal; its
// counts agree with the rows of tickora decode.
#include <gtest/gtest.h>

#include "tools/tool_support.h"

namespace {

using namespace test_support;
using namespace test_support::tool;

const std::string kTableHead = "  code  block          messages    records\n";

TEST(Codes, KnownCaptureGivesExactCounts) {
    TempDir dir;
    // The table is the same for both layouts, so these counts do not depend on how records are
    // laid out; the file name is reused on each pass.
    for (const bool cm : {false, true}) {
        const std::string capture = dir.file("known.pcap");
        writeKnownCapture(capture, cm);
        const Outcome r = tickora({"codes", capture, "--layout", cm ? "cm" : "fo"});
        EXPECT_TRUE(r.exited(0));
        // The records column matches decode's counts for this capture: 7208 has 3 records (market
        // by price), 7202 has 2 (ticker) and 7207 uncompressed has 2 (spot price).
        EXPECT_EQ(
            r.out,
            kTableHead +
                "  7201  compressed            1          -\n"
                "  7202  compressed            1          2\n"
                "  7207  uncompressed          1          2\n"
                "  7208  compressed            2          3\n"
                "packets: 2\n"
                "malformed packets: 0\n"
                "frames passed over: 0 (0 not UDP over IPv4, 0 truncated, 0 to another group or port)\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Codes, OddFramesAndMalformedPacketsAreCounted) {
    TempDir dir;
    const std::string capture = dir.file("odd.pcap");
    const Bytes good = knownPacket(1, false);
    // A spot message sent in a compressed block gets its own 7207 compressed row, separate from
    // the uncompressed one. The expected table shows a dash in its records column.
    const Bytes compressedSpot = PacketBuilder().compressed(spotMessage({{"X", 1}})).build();
    // An empty market-by-price message is followed by a raw block that does not decompress. 7208
    // therefore gains a second message but no record: 2 messages, 2 records, both records from the
    // good packet.
    const Bytes badStream =
        PacketBuilder().compressed(mbpMessage({}, false)).rawBlock(5, {1, 2, 3, 4, 5}).build();
    {
        // Link type 1 is Ethernet in libpcap.
        RawCapture c(capture, 1);
        Udp elsewhere;
        elsewhere.destinationPort = 1;
        Udp tcp;
        tcp.protocol = 6;
        c.add(ethernet(0x0800, ipv4Udp({}, good)));
        c.add(ethernet(0x0800, ipv4Udp(elsewhere, good)));
        c.add(ethernet(0x0800, ipv4Udp(tcp, good)));
        // A capture length of 100 cuts this frame short, so it is counted as truncated rather than
        // decoded.
        c.add(ethernet(0x0800, ipv4Udp({}, good)), 1700000000.0, 100);
        c.add(ethernet(0x0800, ipv4Udp({}, compressedSpot)));
        c.add(ethernet(0x0800, ipv4Udp({}, badStream)));
    }
    // With --port 62625 the frame sent elsewhere is passed over. No layout is given, so auto picks
    // it and the pick line is printed.
    const Outcome r = tickora({"codes", capture, "--port", "62625"});
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(
        r.out,
        kTableHead +
            "  7202  compressed            1          2\n"
            "  7207  compressed            1          -\n"
            "  7207  uncompressed          1          2\n"
            "  7208  compressed            2          2\n"
            "packets: 3\n"
            "layout: F&O (picked from the first 3 packets)\n"
            "malformed packets: 1 (0 too short for a block count, 0 with a block past the "
            "packet's end, 1 blocks not decompressing cleanly, 1 messages too short, 0 "
            "messages missing records)\n"
            "frames passed over: 3 (1 not UDP over IPv4, 1 truncated, 1 to another group or port)\n");
    // Packets are numbered among the datagrams kept (3) and frames among all records (6), so the
    // two indices differ here.
    EXPECT_EQ(
        r.err,
        "tickora codes: packet 3 (frame 6, time 1700000000.000000) is malformed: 1 block does not decompress cleanly; 1 message is too short for a broadcast header\n");
}

// A layout given that the packets do not fit: the table as before, and the
// one line decode gives too, on standard error. Auto says nothing of it.
TEST(Codes, AWrongLayoutGivenIsSaidOnce) {
    TempDir dir;
    const std::string fo = dir.file("fo.pcap"), cm = dir.file("cm.pcap");
    writeKnownCapture(fo, false);
    writeKnownCapture(cm, true);
    // The F&O records read as CM leave bytes past each of the 3 messages, and CM records read as
    // F&O fall short. Correct layouts and auto give no line.
    const struct {
        std::string capture, layout, line;
    } cases[] = {
        {fo, "cm", "the packets do not fit the CM layout given: 3 messages with bytes past their "
                   "records, 0 short of their records"},
        {cm, "fo", "the packets do not fit the F&O layout given: 0 messages with bytes past their "
                   "records, 3 short of their records"},
        {fo, "fo", ""},
        {cm, "cm", ""},
        {cm, "auto", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        // Both commands must agree on the mismatch line.
        for (const char* command : {"codes", "decode"}) {
            const Outcome r = tickora({command, c.capture, "--layout", c.layout});
            EXPECT_TRUE(r.exited(0));
            const std::string said = std::string("tickora ") + command + ": " + c.line +
                                     " (--layout auto picks the layout from the packets)\n";
            const size_t at = r.err.find("do not fit");
            if (c.line.empty()) {
                EXPECT_EQ(at, std::string::npos) << r.err;
            } else {
                // This guards the substr below against a size underflow when stderr is shorter
                // than the expected line.
                ASSERT_GE(r.err.size(), said.size());
                // The mismatch line, with its hint about auto, must be the last thing on stderr.
                EXPECT_EQ(r.err.substr(r.err.size() - said.size()), said);
                EXPECT_EQ(r.err.find("do not fit", at + 1), std::string::npos);  // once
            }
        }
    }
}

// Counts of a sample agree with its decoded rows, kind by kind.
TEST(Codes, AgreeWithTheDecodedRowsOfASample) {
    TempDir dir;
    for (const char* layout : {"fo", "cm"}) {
        SCOPED_TRACE(layout);
        const std::string sample = dir.file("sample.pcap");
        // synth writes a sample in the given layout. The count check below expects it to hold 300
        // packets.
        ASSERT_TRUE(tickora({"synth", sample, "--layout", layout}).exited(0));
        const Outcome codes = tickora({"codes", sample, "--layout", layout});
        const Outcome rows = tickora({"decode", sample, "--layout", layout});
        ASSERT_TRUE(codes.exited(0));
        ASSERT_TRUE(rows.exited(0));
        std::map<std::string, size_t> kinds;
        // Field 2 of each CSV row is the kind. The heading row only adds a "kind" key, which is
        // never looked up.
        for (const std::string& l : lines(rows.out)) ++kinds[csvFields(l)[2]];
        std::map<std::string, std::vector<std::string>> table;
        for (const std::string& l : lines(codes.out)) {
            std::istringstream in(l);
            std::vector<std::string> words;
            for (std::string w; in >> w;) words.push_back(w);
            // Table rows and the heading have exactly four words. The summary lines have other
            // word counts and are skipped.
            if (words.size() == 4) table[words[0] + " " + words[1]] = words;
        }
        // The sample holds no 7201 messages, so only three code rows appear.
        ASSERT_EQ(table.size(), 4u);  // the heading and three codes
        EXPECT_EQ(table["7208 compressed"][3], std::to_string(kinds["mbp"]));
        EXPECT_EQ(table["7202 compressed"][3], std::to_string(kinds["ticker"]));
        EXPECT_EQ(table["7207 uncompressed"][3], std::to_string(kinds["spot"]));
        EXPECT_NE(codes.out.find("packets: 300\nmalformed packets: 0\n"), std::string::npos);
    }
}

}  // namespace
