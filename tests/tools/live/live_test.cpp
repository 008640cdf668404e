// The tickora tool live: `tickora replay` of a synthesized capture into
// `tickora listen`, and tcpdump's capture of a replay read back by `tickora
// decode`. The program runs only inside a private network namespace whose
// one interface is loopback (in_namespace.sh makes it); anywhere else it
// refuses to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "live_support.h"
#include "support/only_loopback.h"

namespace {

constexpr const char* kTool = TICKORA_TOOL;
constexpr const char* kGroup = "239.192.10.1";  // replay's group, not the capture's
constexpr const char* kPort = "62001";
constexpr int kPackets = 300;

using namespace tkt::live;

class ToolLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tickora-tool-live-XXXXXX";
        dir_ = mkdtemp(tmpl);
        capture_ = dir_ + "/sample.pcap";
        const pid_t synth = start({kTool, "synth", "--packets", std::to_string(kPackets), capture_},
                                  dir_ + "/synth.out", dir_ + "/synth.err");
        ASSERT_EQ(finish(synth), 0) << slurp(dir_ + "/synth.err");
        decoded_ = decode(capture_);
        ASSERT_GT(decoded_.size(), 1u);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override { alarm(120); }
    void TearDown() override { alarm(0); }

    static std::vector<Row> decode(const std::string& capture) {
        const pid_t p =
            start({kTool, "decode", capture}, dir_ + "/decode.out", dir_ + "/decode.err");
        EXPECT_EQ(finish(p), 0) << slurp(dir_ + "/decode.err");
        return csvRows(slurp(dir_ + "/decode.out"));
    }

    // Sends the sample to kGroup:kPort; replay's summary.
    static std::string replay(const std::vector<std::string>& pace) {
        std::vector<std::string> args = {kTool,  "replay", capture_, "--group",
                                         kGroup, "--port", kPort};
        args.insert(args.end(), pace.begin(), pace.end());
        const pid_t p = start(args, dir_ + "/replay.out", dir_ + "/replay.err");
        EXPECT_EQ(finish(p), 0) << slurp(dir_ + "/replay.err");
        return slurp(dir_ + "/replay.out");
    }

    static std::string dir_, capture_;
    static std::vector<Row> decoded_;  // `tickora decode` of the sample, header first
};

std::string ToolLive::dir_, ToolLive::capture_;
std::vector<Row> ToolLive::decoded_;

// What an instrument's market-by-price records leave in listen's table.
struct Quote {
    std::string last, buyQty, buyPrice, sellQty, sellPrice;
    int updates = 0;
    bool operator==(const Quote& o) const {
        return last == o.last && buyQty == o.buyQty && buyPrice == o.buyPrice &&
               sellQty == o.sellQty && sellPrice == o.sellPrice && updates == o.updates;
    }
};

std::ostream& operator<<(std::ostream& os, const Quote& q) {
    return os << q.last << " " << q.buyQty << "@" << q.buyPrice << " " << q.sellQty << "@"
              << q.sellPrice << " x" << q.updates;
}

TEST_F(ToolLive, ReplayIntoListenDeliversAndDecodesEveryPacket) {
    const pid_t listen = start({kTool, "listen", "--group", kGroup, "--port", kPort, "--count",
                                std::to_string(kPackets), "--seconds", "100", "--interface",
                                "127.0.0.1"},
                               dir_ + "/listen.out", dir_ + "/listen.err");
    ASSERT_GT(listen, 0);
    ASSERT_TRUE(await([] { return joined(kGroup); })) << "listen did not join " << kGroup;
    const std::string sent = replay({"--speed", "2"});
    ASSERT_EQ(finish(listen), 0) << slurp(dir_ + "/listen.err");
    const std::string got = slurp(dir_ + "/listen.out");

    // Counted on both sides.
    EXPECT_EQ(number(sent, R"(sent (\d+) packets)"), uint64_t{kPackets}) << sent;
    EXPECT_EQ(number(got, R"(received (\d+) packets)"), uint64_t{kPackets}) << got;
    EXPECT_EQ(number(got, R"(packets, (\d+) bytes)"), number(sent, R"(packets, (\d+) bytes)"));
    EXPECT_EQ(number(got, R"((\d+) faults)"), 0u);
    EXPECT_EQ(number(got, R"((\d+) dropped by the kernel)"), 0u);

    // Decoded as `tickora decode` decodes the capture: the same records of
    // each kind, and each instrument's table entry as its last
    // market-by-price row leaves it.
    std::map<std::string, uint64_t> kinds;
    std::map<std::string, Quote> expected;
    const Row& header = decoded_[0];
    auto column = [&](const char* name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const size_t kind = column("kind"), token = column("token"), ltp = column("ltp"),
                 buyQty = column("buy_qty"), buyPrice = column("buy_price"),
                 sellQty = column("sell_qty"), sellPrice = column("sell_price");
    ASSERT_LT(sellPrice, header.size());
    for (size_t i = 1; i < decoded_.size(); ++i) {
        const Row& r = decoded_[i];
        ++kinds[r[kind]];
        if (r[kind] != "mbp") continue;
        Quote& q = expected[r[token]];
        q = {r[ltp], r[buyQty], r[buyPrice], r[sellQty], r[sellPrice], q.updates + 1};
    }
    EXPECT_EQ(number(got, R"(\((\d+) market-by-price)"), kinds["mbp"]);
    EXPECT_EQ(number(got, R"((\d+) ticker)"), kinds["ticker"]);
    EXPECT_EQ(number(got, R"((\d+) spot price\))"), kinds["spot"]);
    EXPECT_EQ(number(got, R"(decoded (\d+) records)"), decoded_.size() - 1);

    std::map<std::string, Quote> shown;  // the last line of each instrument
    const std::regex line(
        R"(instrument (\S+) last (\S+) buy (\S+) @ (\S+) sell (\S+) @ (\S+) updates (\d+))");
    for (std::sregex_iterator m(got.begin(), got.end(), line), end; m != end; ++m)
        shown[(*m)[1]] = {(*m)[2], (*m)[3], (*m)[4], (*m)[5], (*m)[6], std::stoi((*m)[7])};
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(shown.size(), expected.size());
    for (const auto& [token, quote] : expected)
        EXPECT_EQ(shown[token], quote) << "instrument " << token;
}

// tcpdump changes to a user of its own at start, which needs setgroups; a
// user namespace made without privilege denies it (the test command makes
// none when run by root).
bool setgroupsDenied() { return slurp("/proc/self/setgroups").rfind("deny", 0) == 0; }

TEST_F(ToolLive, TcpdumpCaptureOfAReplayDecodesToTheSameRows) {
    if (setgroupsDenied())
        GTEST_SKIP() << "tcpdump cannot change its user in this user namespace; run as root";
    const std::string captured = dir_ + "/tcpdump.pcap", log = dir_ + "/tcpdump.err";
    const pid_t tcpdump =
        start({"tcpdump", "-i", "lo", "-U", "-c", std::to_string(kPackets), "-w", "-",
               std::string("udp and dst host ") + kGroup + " and dst port " + kPort},
              captured, log);
    ASSERT_GT(tcpdump, 0) << "tcpdump not found: scripts/deps.sh --tests installs it";
    ASSERT_TRUE(await([&] { return slurp(log).find("listening on") != std::string::npos; }))
        << slurp(log);
    const std::string sent = replay({"--rate", "200"});
    EXPECT_EQ(number(sent, R"(sent (\d+) packets)"), uint64_t{kPackets}) << sent;
    ASSERT_EQ(finish(tcpdump), 0) << slurp(log);

    // The same rows but for the time column: the capture's own time stamps.
    std::vector<Row> rows = decode(captured), expected = decoded_;
    const size_t time = static_cast<size_t>(
        std::find(expected[0].begin(), expected[0].end(), "time") - expected[0].begin());
    ASSERT_LT(time, expected[0].size());
    for (auto* table : {&rows, &expected})
        for (Row& r : *table)
            if (r.size() > time) r.erase(r.begin() + static_cast<std::ptrdiff_t>(time));
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], expected[i]) << "row " << i;

    // Sent through loopback with a multicast time to live of 0, from a
    // loopback address: nothing of it could have left the machine. The file
    // is classic pcap of Ethernet frames, in this machine's byte order.
    const std::string file = slurp(captured);
    size_t frames = 0, ttl0 = 0, fromLoopback = 0;
    for (size_t at = 24; at + 16 <= file.size();) {
        uint32_t length;
        std::memcpy(&length, file.data() + at + 8, sizeof length);
        const auto* ip = reinterpret_cast<const uint8_t*>(file.data() + at + 16 + 14);
        if (at + 16 + length > file.size() || length < 14 + 20) break;
        ++frames;
        ttl0 += ip[8] == 0;
        fromLoopback += ip[12] == 127;
        at += 16 + length;
    }
    EXPECT_EQ(frames, size_t{kPackets});
    EXPECT_EQ(ttl0, size_t{kPackets});
    EXPECT_EQ(fromLoopback, size_t{kPackets});
}

// The line `tickora decode` ends with for `capture` read in `layout`, as
// `command` says it ("" when the packets fit).
std::string misfit(const std::string& capture, const std::string& layout, const std::string& command,
                   const std::string& dir) {
    const pid_t p = start({kTool, "decode", capture, "--layout", layout}, dir + "/misfit.out",
                          dir + "/misfit.err");
    EXPECT_EQ(finish(p), 0);
    const std::string err = slurp(dir + "/misfit.err");
    const size_t at = err.find("tickora decode: the packets do not fit");
    if (at == std::string::npos) return "";
    return "tickora " + command + err.substr(at + std::string("tickora decode").size());
}

// Replay and listen check a layout given as decode does and say so in the
// same line; listen's default picks the layout from the packets, so a CM
// feed decodes as decode decodes its capture.
TEST_F(ToolLive, ALayoutGivenIsCheckedAndAutoPicksIt) {
    const std::string cm = dir_ + "/cm.pcap";
    ASSERT_EQ(finish(start({kTool, "synth", cm, "--layout", "cm", "--packets",
                            std::to_string(kPackets)},
                           dir_ + "/cm.out", dir_ + "/cm.err")),
              0);
    const std::vector<Row> cmRows = [&] {
        const pid_t p = start({kTool, "decode", cm}, dir_ + "/cmrows.out", dir_ + "/cmrows.err");
        EXPECT_EQ(finish(p), 0);
        return csvRows(slurp(dir_ + "/cmrows.out"));
    }();
    const struct {
        std::string capture, layout;  // the feed, and the layout given to replay and listen
        std::vector<Row> rows;
    } cases[] = {
        {capture_, "cm", decoded_},
        {cm, "fo", cmRows},
        {cm, "auto", cmRows},
        {capture_, "auto", decoded_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture + " " + c.layout);
        const pid_t listen =
            start({kTool, "listen", "--group", kGroup, "--port", kPort, "--count",
                   std::to_string(kPackets), "--seconds", "100", "--layout", c.layout},
                  dir_ + "/listen.out", dir_ + "/listen.err");
        ASSERT_TRUE(await([] { return joined(kGroup); }));
        const pid_t replay = start({kTool, "replay", c.capture, "--group", kGroup, "--port", kPort,
                                    "--rate", "2000", "--layout", c.layout},
                                   dir_ + "/replay.out", dir_ + "/replay.err");
        ASSERT_EQ(finish(replay), 0) << slurp(dir_ + "/replay.err");
        ASSERT_EQ(finish(listen), 0) << slurp(dir_ + "/listen.err");
        const std::string expected =
            c.layout == "auto" ? "" : misfit(c.capture, c.layout, "replay", dir_);
        EXPECT_EQ(c.layout == "auto", expected.empty());
        EXPECT_EQ(slurp(dir_ + "/replay.err"), expected);
        EXPECT_EQ(slurp(dir_ + "/listen.err"),
                  expected.empty() ? "" : misfit(c.capture, c.layout, "listen", dir_));
        const std::string got = slurp(dir_ + "/listen.out");
        EXPECT_EQ(number(got, R"(received (\d+) packets)"), uint64_t{kPackets}) << got;
        if (c.layout == "auto") {
            EXPECT_EQ(number(got, R"(decoded (\d+) records)"), c.rows.size() - 1) << got;
            EXPECT_EQ(number(got, R"((\d+) faults)"), 0u) << got;
        }
    }
}

TEST_F(ToolLive, ReplayRefusesAGroupThatIsNotMulticast) {
    const pid_t p = start({kTool, "replay", capture_, "--group", "127.0.0.1", "--port", kPort},
                          dir_ + "/refused.out", dir_ + "/refused.err");
    EXPECT_EQ(finish(p), 2);
    EXPECT_NE(slurp(dir_ + "/refused.err").find("not a multicast group"), std::string::npos);
    EXPECT_EQ(slurp(dir_ + "/refused.out"), "");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!tkt::requireOnlyLoopback("tickora_tool_live_tests", "ctest -R tool_live")) return 1;
    signal(SIGALRM, tkt::live::onAlarm);
    return RUN_ALL_TESTS();
}
