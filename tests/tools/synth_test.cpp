// tickora synth: the same seed gives the same bytes; the options reach the
// capture; the sample is plausible (prices, depth, pace, several messages
// per packet, spot prices) and decodes without a fault in its layout.
#include <gtest/gtest.h>

#include <set>

#include "feed/capture_reader.h"
#include "tools/tool_support.h"

namespace {

using namespace test_support;
using namespace test_support::tool;

// Each variant is synthesized twice and the two files must match byte for byte; the first bytes of
// every variant go into a set, which must end with one entry per variant (six), so an option that
// changed nothing would merge two entries.
TEST(Synth, TheSameOptionsGiveTheSameBytes) {
    TempDir dir;
    const std::vector<std::vector<std::string>> variants = {{},
                                                            {"--seed", "2"},
                                                            {"--layout", "cm"},
                                                            {"--packets", "299"},
                                                            {"--port", "62626"},
                                                            {"--group", "239.1.2.4"}};
    std::set<std::string> distinct;
    for (const auto& v : variants) {
        std::string first;
        for (const char* name : {"a.pcap", "b.pcap"}) {
            std::vector<std::string> args{"synth", dir.file(name)};
            args.insert(args.end(), v.begin(), v.end());
            const Outcome r = tickora(args);
            ASSERT_TRUE(r.exited(0)) << r.err;
            EXPECT_EQ(r.out, "");
            const std::string bytes = readFile(dir.file(name));
            if (first.empty())
                first = bytes;
            else
                EXPECT_EQ(bytes, first);
        }
        distinct.insert(first);
    }
    EXPECT_EQ(distinct.size(), variants.size());
}

// Groups are checked as host-order numbers: 0xEFC80009 is 239.200.0.9. Each case rewrites the same
// file, and a case passes only if every packet goes to its group and port, the count matches, and
// the reader does not report the capture as cut short.
TEST(Synth, OptionsReachTheCapture) {
    TempDir dir;
    const struct {
        std::vector<std::string> options;
        size_t packets;
        uint32_t group;
        uint16_t port;
    } cases[] = {
        {{}, 300, 0xEF010203, 62625},
        {{"--packets", "25", "--group", "239.200.0.9", "--port", "40000"}, 25, 0xEFC80009, 40000},
        // Fewer instruments than a message carries (this once looped forever).
        {{"--packets", "40", "--instruments", "1"}, 40, 0xEF010203, 62625},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"synth", dir.file("s.pcap")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(tickora(args).exited(0));
        tk::feed::CaptureReader r;
        std::string error;
        ASSERT_TRUE(r.open(dir.file("s.pcap"), error));
        tk::feed::Datagram d{};
        size_t n = 0;
        double last = 0;
        while (r.next(d)) {
            ++n;
            EXPECT_EQ(d.destination, c.group);
            EXPECT_EQ(d.destinationPort, c.port);
            // From the second packet on, the gap to the previous packet must lie between 2 and 20
            // milliseconds, with a microsecond of slack for rounding in the stored times.
            if (n > 1) {
                EXPECT_GE(d.time - last, 0.002 - 1e-6);
                EXPECT_LE(d.time - last, 0.020 + 1e-6);
            }
            last = d.time;
        }
        EXPECT_EQ(n, c.packets);
        EXPECT_FALSE(r.cutShort());
    }
}

// Each case must fail with a nonzero status and a message, not by a signal: a group outside the
// multicast range, a group with three parts, an unknown layout, zero packets, and an output in a
// directory that does not exist.
TEST(Synth, RefusesWhatItCannotDo) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"synth", dir.file("x.pcap"), "--group", "10.1.2.3"},
        {"synth", dir.file("x.pcap"), "--group", "239.1.2"},
        {"synth", dir.file("x.pcap"), "--layout", "xx"},
        {"synth", dir.file("x.pcap"), "--packets", "0"},
        {"synth", dir.file("no/such/dir/x.pcap")},
    };
    for (const auto& args : cases) {
        const Outcome r = tickora(args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_NE(r.status, 0) << args.back();
        EXPECT_NE(r.err, "");
    }
}

// Decoded in its own layout, a sample has no fault, every kind of row, and
// plausible books: positive prices, best buy under best sell, the last price
// inside the day's range, tokens of the layout's width.
TEST(Synth, SamplesDecodeWithoutFaultAndLookLikeAMarket) {
    TempDir dir;
    for (const char* layout : {"fo", "cm"}) {
        SCOPED_TRACE(layout);
        // Only the cm layout limits tokens to 16 bits (below 65536), and only fo rows are held to
        // field 20 not exceeding field 19 in ticker rows.
        const bool cm = std::string(layout) == "cm";
        const std::string sample = dir.file("s.pcap");
        ASSERT_TRUE(tickora({"synth", sample, "--layout", layout, "--seed", "7"}).exited(0));
        const Outcome r = tickora({"decode", sample, "--layout", layout});
        ASSERT_TRUE(r.exited(0));
        // The decoder's summary on standard error must report no malformed packets.
        EXPECT_NE(r.err.find("tickora decode: malformed packets: 0\n"), std::string::npos) << r.err;
        std::map<std::string, size_t> kinds;
        std::set<std::string> tokens, names;
        std::map<std::string, size_t> perPacket;
        const std::vector<std::string> rows = lines(r.out);
        // The first row is the header, so counting starts at 1; every row has 23 fields, field 0
        // groups rows by packet and field 2 names their kind.
        for (size_t i = 1; i < rows.size(); ++i) {
            const std::vector<std::string> f = csvFields(rows[i]);
            ASSERT_EQ(f.size(), 23u);
            ++kinds[f[2]];
            ++perPacket[f[0]];
            // Spot rows carry a name and a positive value instead of a token, so they skip every
            // check below.
            if (f[2] == "spot") {
                names.insert(f[21]);
                EXPECT_GT(std::stol(f[22]), 0);
                continue;
            }
            const long token = std::stol(f[3]);
            tokens.insert(f[3]);
            EXPECT_GT(token, 0);
            if (cm) {
                EXPECT_LT(token, 65536);
            }
            if (f[2] == "ticker") {
                EXPECT_GT(std::stol(f[16]), 0);
                EXPECT_GT(std::stol(f[17]), 0);
                if (!cm) {
                    EXPECT_LE(std::stol(f[20]), std::stol(f[19]));
                }
                continue;
            }
            // The remaining rows are mbp: a positive best buy below the best sell, a last price
            // inside the day's low and high and on a step of 5, and field 6 no smaller than a
            // positive field 5.
            const long ltp = std::stol(f[4]), buy = std::stol(f[7]), sell = std::stol(f[9]);
            const long high = std::stol(f[12]), low = std::stol(f[13]);
            EXPECT_GT(buy, 0);
            EXPECT_LT(buy, sell);
            EXPECT_LE(low, ltp);
            EXPECT_LE(ltp, high);
            EXPECT_EQ(ltp % 5, 0);
            EXPECT_GT(std::stol(f[5]), 0);
            EXPECT_GE(std::stol(f[6]), std::stol(f[5]));
        }
        // With 300 packets, more than 300 mbp rows means more than one per packet on average, and
        // each of the 300 packets must give at least one row, since perPacket counts distinct
        // values of field 0.
        EXPECT_GT(kinds["mbp"], 300u);
        EXPECT_GT(kinds["ticker"], 50u);
        EXPECT_GT(kinds["spot"], 10u);
        EXPECT_GE(tokens.size(), 40u);
        EXPECT_GE(names.size(), 3u);
        EXPECT_EQ(perPacket.size(), 300u);
        // Each line of codes that parses as a code, a block and a count adds its count, and lines
        // that do not parse are skipped; over 450 messages in 300 packets is more than 1.5 per
        // packet.
        const Outcome codes = tickora({"codes", sample, "--layout", layout});
        size_t messages = 0;
        for (const std::string& l : lines(codes.out)) {
            std::istringstream in(l);
            std::string code, block;
            size_t n = 0;
            if (in >> code >> block >> n) messages += n;
        }
        EXPECT_GT(messages, 450u);  // several messages per packet
    }
}

}  // namespace
