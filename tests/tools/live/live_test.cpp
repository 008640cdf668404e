// The tickora tool live: `tickora replay` of a synthesized capture into
// `tickora listen`, and tcpdump's capture of a replay read back by `tickora
// decode`. The program runs only inside a private network namespace whose
// one interface is loopback (scripts/in_namespace.sh makes it); anywhere else it
// refuses to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "live_support.h"
#include "support/only_loopback.h"

namespace {

constexpr const char* kTool = TICKORA_TOOL;
constexpr const char* kGroup = "239.192.10.1";  // replay's group, not the capture's
constexpr const char* kPort = "62001";
constexpr int kPackets = 300;

using namespace test_support::live;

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

// The index of the column `name` in decode's header.
size_t column(const Row& header, const char* name) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// What `tickora decode`'s rows (header first) leave in listen's table, by
// instrument.
std::map<std::string, Quote> expectedQuotes(const std::vector<Row>& rows) {
    std::map<std::string, Quote> expected;
    const Row& header = rows.at(0);
    const size_t kind = column(header, "kind"), token = column(header, "token"),
                 ltp = column(header, "ltp"), buyQty = column(header, "buy_qty"),
                 buyPrice = column(header, "buy_price"), sellQty = column(header, "sell_qty"),
                 sellPrice = column(header, "sell_price");
    EXPECT_LT(sellPrice, header.size());
    for (size_t i = 1; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (r[kind] != "mbp") continue;
        Quote& q = expected[r[token]];
        q = {r[ltp], r[buyQty], r[buyPrice], r[sellQty], r[sellPrice], q.updates + 1};
    }
    return expected;
}

// The last line listen printed for each instrument.
std::map<std::string, Quote> shownQuotes(const std::string& got) {
    std::map<std::string, Quote> shown;
    const std::regex line(
        R"(instrument (\S+) last (\S+) buy (\S+) @ (\S+) sell (\S+) @ (\S+) updates (\d+))");
    for (std::sregex_iterator m(got.begin(), got.end(), line), end; m != end; ++m)
        shown[(*m)[1]] = {(*m)[2], (*m)[3], (*m)[4], (*m)[5], (*m)[6], std::stoi((*m)[7])};
    return shown;
}

// `args` run by a shell that first points the tool's streams as
// `redirections` says (such as "2>&-": standard error closed).
std::vector<std::string> redirected(const std::string& redirections,
                                    const std::vector<std::string>& args) {
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" " + redirections};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Rows without their time column (captures made live have their own times).
std::vector<Row> withoutTime(std::vector<Row> rows) {
    const size_t time = column(rows.at(0), "time");
    EXPECT_LT(time, rows[0].size());
    for (Row& r : rows)
        if (r.size() > time) r.erase(r.begin() + static_cast<std::ptrdiff_t>(time));
    return rows;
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
    const size_t kind = column(decoded_[0], "kind");
    for (size_t i = 1; i < decoded_.size(); ++i) ++kinds[decoded_[i][kind]];
    EXPECT_EQ(number(got, R"(\((\d+) market-by-price)"), kinds["mbp"]);
    EXPECT_EQ(number(got, R"((\d+) ticker)"), kinds["ticker"]);
    EXPECT_EQ(number(got, R"((\d+) spot price\))"), kinds["spot"]);
    EXPECT_EQ(number(got, R"(decoded (\d+) records)"), decoded_.size() - 1);

    const std::map<std::string, Quote> expected = expectedQuotes(decoded_);
    std::map<std::string, Quote> shown = shownQuotes(got);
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
    const std::vector<Row> rows = withoutTime(decode(captured)), expected = withoutTime(decoded_);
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

// listen's prices are decode's: as sent by default, in currency units with
// --prices currency, divided by --price-divisor; quantities stay as sent.
TEST_F(ToolLive, ListenShowsPricesAsDecodeWritesThem) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--prices", "wire"},
        {"--prices", "currency"},
        {"--prices", "currency", "--price-divisor", "7"},
    };
    for (const auto& prices : cases) {
        std::string options;
        for (const std::string& p : prices) options += p + " ";
        SCOPED_TRACE(options);
        std::vector<std::string> args = {kTool,     "listen",  "--group", kGroup,
                                         "--port",  kPort,     "--count", std::to_string(kPackets),
                                         "--seconds", "100"};
        args.insert(args.end(), prices.begin(), prices.end());
        const pid_t listen = start(args, dir_ + "/listen.out", dir_ + "/listen.err");
        ASSERT_TRUE(await([] { return joined(kGroup); }));
        replay({"--rate", "2000"});
        ASSERT_EQ(finish(listen), 0) << slurp(dir_ + "/listen.err");
        EXPECT_EQ(slurp(dir_ + "/listen.err"), "");

        std::vector<std::string> decodeArgs = {kTool, "decode", capture_};
        decodeArgs.insert(decodeArgs.end(), prices.begin(), prices.end());
        ASSERT_EQ(finish(start(decodeArgs, dir_ + "/prices.out", dir_ + "/prices.err")), 0);
        const std::map<std::string, Quote> expected =
            expectedQuotes(csvRows(slurp(dir_ + "/prices.out")));
        const std::map<std::string, Quote> shown = shownQuotes(slurp(dir_ + "/listen.out"));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(shown.size(), expected.size());
        for (const auto& [token, quote] : expected)
            EXPECT_EQ(shown.at(token), quote) << "instrument " << token;
        if (prices.size() > 1 && prices[1] == "currency")
            EXPECT_NE(shown.begin()->second.last.find('.'), std::string::npos);
    }
}

// Standard error closed or on a device that is always full: the messages
// are lost, never the work. listen and record receive every packet replay
// sends (each a message on standard error at its start or end: a layout
// that does not fit, the receiving path), record's file holds them all,
// every summary on standard output is whole, and each ends with 0; serve
// plays a capture and ends with 0 at SIGTERM.
TEST_F(ToolLive, AClosedOrFullStandardErrorLosesOnlyTheMessages) {
    for (const char* stderrTo : {"2>&-", "2>/dev/full"}) {
        SCOPED_TRACE(stderrTo);
        const std::string recorded = dir_ + "/recorded.pcap";
        const pid_t listen = start(
            redirected(stderrTo, {kTool, "listen", "--group", kGroup, "--port", kPort, "--count",
                                  std::to_string(kPackets), "--seconds", "100", "--layout", "cm"}),
            dir_ + "/listen.out", dir_ + "/listen.err");
        const pid_t record = start(
            redirected(stderrTo, {kTool, "record", "--group", kGroup, "--port", kPort, "-o",
                                  recorded, "--count", std::to_string(kPackets), "--seconds",
                                  "100", "--report-seconds", "1"}),
            dir_ + "/record.out", dir_ + "/record.err");
        ASSERT_TRUE(await([] { return joined(kGroup) >= 2; })) << "listen and record did not join";
        const pid_t replay = start(
            redirected(stderrTo, {kTool, "replay", capture_, "--group", kGroup, "--port", kPort,
                                  "--rate", "2000", "--layout", "cm"}),
            dir_ + "/replay.out", dir_ + "/replay.err");
        EXPECT_EQ(finish(replay), 0);
        EXPECT_EQ(finish(listen), 0);
        EXPECT_EQ(finish(record), 0);
        for (const char* name : {"listen", "record", "replay"})
            EXPECT_EQ(slurp(dir_ + "/" + name + ".err"), "") << name;
        const std::string sent = slurp(dir_ + "/replay.out"), got = slurp(dir_ + "/listen.out"),
                          kept = slurp(dir_ + "/record.out");
        EXPECT_EQ(number(sent, R"(sent (\d+) packets)"), uint64_t{kPackets}) << sent;
        EXPECT_EQ(number(got, R"(received (\d+) packets)"), uint64_t{kPackets}) << got;
        EXPECT_NE(got.find(" packets/s)\n"), std::string::npos) << got;
        EXPECT_EQ(number(kept, R"(received (\d+) datagrams)"), uint64_t{kPackets}) << kept;
        EXPECT_NE(kept.find(" datagrams/s)\n"), std::string::npos) << kept;
        EXPECT_EQ(withoutTime(decode(recorded)), withoutTime(decoded_));

        const pid_t serve = start(redirected(stderrTo, {kTool, "serve", capture_, "--speed", "0",
                                                        "--http", "127.0.0.1:0"}),
                                  dir_ + "/serve.out", dir_ + "/serve.err");
        ASSERT_GT(serve, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(serve, SIGTERM);
        EXPECT_EQ(finish(serve), 0);
        EXPECT_EQ(slurp(dir_ + "/serve.err"), "");
    }
}

// An interface address that no interface here holds is said as such, by
// every subcommand that joins a group.
TEST_F(ToolLive, AnInterfaceAddressNoInterfaceHoldsIsSaid) {
    const std::string line = std::string("cannot join ") + kGroup + ":" + kPort +
                             ": no interface here holds 10.9.9.9\n";
    const struct {
        std::vector<std::string> args;
        std::string err;  // what standard error ends with
    } cases[] = {
        {{kTool, "listen", "--group", kGroup, "--port", kPort, "--interface", "10.9.9.9"},
         "tickora listen: " + line},
        {{kTool, "record", "--group", kGroup, "--port", kPort, "--interface", "10.9.9.9",
          "--path", "socket", "-o", dir_ + "/never.pcap"},
         "tickora record: " + line},
        {{kTool, "serve", "--group", kGroup, "--port", kPort, "--interface", "10.9.9.9",
          "--http", "127.0.0.1:0"},
         "tickora serve: " + line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const pid_t p = start(c.args, dir_ + "/nowhere.out", dir_ + "/nowhere.err");
        EXPECT_EQ(finish(p), 1);
        const std::string err = slurp(dir_ + "/nowhere.err");
        ASSERT_GE(err.size(), c.err.size()) << err;
        EXPECT_EQ(err.substr(err.size() - c.err.size()), c.err) << err;
        EXPECT_EQ(slurp(dir_ + "/nowhere.out"), "");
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
    if (!test_support::requireOnlyLoopback("tickora_tool_live_tests", "ctest -R tool_live")) return 1;
    signal(SIGALRM, test_support::live::onAlarm);
    return RUN_ALL_TESTS();
}
