// `tickora record` on its two paths, the kernel's packet ring and sockets:
// the same burst of 100,000 packets at replay's fastest rate kept whole on
// each (none lost, none twice, the records sent); their captures, pcap and
// pcapng, read as the source by decode, tcpdump and tshark; the UDP
// checksum of the frames record makes up (0, or computed when asked);
// datagrams larger than the interface's MTU, which arrive in fragments,
// kept whole from the ring; the ring's drops; the path asked for that
// cannot be had. Runs only inside a private network namespace whose one
// interface is loopback (in_namespace.sh makes it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "tool_suite.h"
#include "support/only_loopback.h"

namespace {

using namespace tkt::live;

constexpr const char* kTool = TICKORA_TOOL;
constexpr const char* kGroup = "239.192.21.1";
constexpr uint32_t kGroupAddress = 0xEFC01501;
constexpr uint16_t kPort = 62012;
constexpr Feed kFeed{kGroup, kGroupAddress, kPort};

// Each path's first line on standard error.
const std::string kRingLine = "tickora record: capturing on lo through a packet ring\n";
const std::string kSocketLine = "tickora record: receiving on sockets\n";

struct Path {
    const char* name;
    const std::string& firstLine;
};
const Path kPaths[] = {{"ring", kRingLine}, {"socket", kSocketLine}};

std::vector<Bytes> payloads(const std::string& path, size_t* skipped = nullptr) {
    tkc::CaptureReader r;
    std::string error;
    EXPECT_TRUE(r.open(path, error)) << error;
    std::vector<Bytes> all;
    tkc::Datagram d{};
    while (r.next(d)) all.emplace_back(d.payload, d.payload + d.size);
    EXPECT_FALSE(r.cutShort()) << path;
    if (skipped) *skipped = r.skipped().total();
    return all;
}

// The UDP checksum field of each frame of a pcap file of Ethernet frames
// carrying IPv4 without options.
std::vector<uint16_t> udpChecksums(const std::string& path) {
    const std::string f = slurp(path);
    std::vector<uint16_t> sums;
    for (size_t at = 24; at + 16 <= f.size();) {
        uint32_t caplen;
        std::memcpy(&caplen, f.data() + at + 8, 4);
        const size_t frame = at + 16;
        if (frame + caplen > f.size() || caplen < 42) break;
        sums.push_back(static_cast<uint16_t>(static_cast<uint8_t>(f[frame + 40]) << 8 |
                                             static_cast<uint8_t>(f[frame + 41])));
        at = frame + caplen;
    }
    return sums;
}

class RecordPaths : public ToolSuite<kFeed> {
protected:
    void SetUp() override { alarm(120); }
    void TearDown() override { alarm(0); }

    // Interrupts a recorder, which must end well; its summary.
    static std::string interrupt(pid_t r) { return ToolSuite::interrupt(r, "record"); }

    // Records what `send` sends on a path; its summary.
    template <typename Send>
    static std::string recorded(const std::string& output, const Path& path, Send send,
                                std::vector<std::string> more = {}) {
        more.insert(more.end(), {"--path", path.name});
        const pid_t r = record(output, more);
        EXPECT_TRUE(await([] { return joined(kGroup) == 1; }));
        send();
        EXPECT_TRUE(await([] { return queued(kPort) == 0; }));
        const std::string summary = interrupt(r);
        EXPECT_EQ(slurp(file("record.err")), path.firstLine) << path.name;
        return summary;
    }

};

TEST_F(RecordPaths, ABurstAtReplaysFastestIsKeptWholeOnEachPath) {
    const std::string expected = withoutTime(decode(burst_));
    EXPECT_GT(expected.size(), 1000000u);
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const std::string output = file(std::string("burst-") + path.name + ".pcap");
        std::string sent;
        // A ring or buffer the whole burst fits in.
        const std::string summary = recorded(
            output, path, [&] { sent = replay(burst_, {"--speed", "0"}); },
            {"--rcvbuf", "268435456"});
        EXPECT_EQ(number(sent, R"(sent (\d+) packets)"), uint64_t{kBurst}) << sent;
        const uint64_t received = number(summary, R"(received (\d+) datagrams)"),
                       dropped = number(summary, R"(dropped (\d+))");
        EXPECT_EQ(received + dropped, uint64_t{kBurst}) << summary;
        EXPECT_EQ(dropped, 0u) << summary;
        EXPECT_EQ(number(summary, R"(written (\d+) in 1 file;)"), received) << summary;
        // The records sent, each once, in order.
        std::string messages;
        const std::string got = withoutTime(decode(output, &messages));
        EXPECT_EQ(number(messages, R"((\d+) packets)"), uint64_t{kBurst}) << messages;
        EXPECT_EQ(number(messages, R"(frames passed over: (\d+))"), 0u) << messages;
        EXPECT_TRUE(got == expected) << "the recorded capture decodes to other records";
    }
}

// tcpdump changes to a user of its own at start, which needs setgroups; a
// user namespace made without privilege denies it.
bool setgroupsDenied() { return slurp("/proc/self/setgroups").rfind("deny", 0) == 0; }

std::vector<std::string> tshark(std::vector<std::string> args) {
    args.insert(args.begin(), "tshark");
    return args;
}
// tshark's standard error without its note on running as root (which says
// nothing of the file).
std::string tsharkErrors(const std::string& err) {
    const std::string root =
        "Running as user \"root\" and group \"root\". This could be dangerous.\n";
    return err.rfind(root, 0) == 0 ? err.substr(root.size()) : err;
}

TEST_F(RecordPaths, CapturesOfEitherPathAndFormatReadAsTheSource) {
    const std::string expected = withoutTime(decode(sample_));
    std::vector<std::string> captures;
    for (const Path& path : kPaths)
        for (const char* ending : {".pcap", ".pcapng"}) {
            const std::string output = file(std::string("sample-") + path.name + ending);
            SCOPED_TRACE(output);
            recorded(output, path, [&] { replay(sample_, {"--rate", "3000"}); });
            EXPECT_TRUE(withoutTime(decode(output)) == expected);
            captures.push_back(output);
        }

    // tcpdump and tshark read each without a word.
    for (const std::string& c : captures) {
        SCOPED_TRACE(c);
        if (!setgroupsDenied()) {
            const pid_t t = start({"tcpdump", "-nn", "-r", c}, file("tcpdump.out"),
                                  file("tcpdump.err"));
            EXPECT_EQ(finish(t), 0);
            const std::string out = slurp(file("tcpdump.out"));
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 300);
            EXPECT_EQ(slurp(file("tcpdump.err")),
                      "reading from file " + c +
                          ", link-type EN10MB (Ethernet), snapshot length 262144\n");
        }
        const pid_t s = start(tshark({"-n", "-r", c}), file("tshark.out"), file("tshark.err"));
        EXPECT_EQ(finish(s), 0);
        const std::string out = slurp(file("tshark.out"));
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 300);
        EXPECT_EQ(tsharkErrors(slurp(file("tshark.err"))), "");
    }
}

TEST_F(RecordPaths, FramesMadeUpOnSocketsCarryAChecksumOnlyWhenAsked) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "--udp-checksum" : "by default");
        const std::string output = file(asked ? "summed.pcap" : "unsummed.pcap");
        std::vector<std::string> more;
        if (asked) more.push_back("--udp-checksum");
        recorded(output, kPaths[1], [&] { replay(sample_, {"--rate", "3000"}); }, more);
        const std::vector<uint16_t> sums = udpChecksums(output);
        ASSERT_EQ(sums.size(), 300u);
        EXPECT_EQ(std::count(sums.begin(), sums.end(), 0), asked ? 0 : 300);
        if (!asked) continue;
        // tshark checks each and finds none wrong.
        const pid_t s = start(tshark({"-n", "-r", output, "-o", "udp.check_checksum:TRUE", "-Y",
                                      "udp.checksum.status == 1"}),
                              file("tshark.out"), file("tshark.err"));
        EXPECT_EQ(finish(s), 0) << slurp(file("tshark.err"));
        EXPECT_EQ(tsharkErrors(slurp(file("tshark.err"))), "");
        const std::string out = slurp(file("tshark.out"));
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 300)
            << "frames whose checksum is right";
    }
}

// Loopback's MTU lowered, so that large datagrams go in fragments; put
// back afterwards.
class RecordFragments : public RecordPaths {
protected:
    void SetUp() override {
        RecordPaths::SetUp();
        ASSERT_EQ(std::system("ip link set lo mtu 1500"), 0);
    }
    void TearDown() override {
        std::system("ip link set lo mtu 65536");
        RecordPaths::TearDown();
    }
};

TEST_F(RecordFragments, DatagramsLargerThanTheMtuAreKeptWholeFromTheRing) {
    // Sizes about the MTU and well beyond, the largest IPv4 datagram among
    // them, each between small ones.
    std::vector<Bytes> sent;
    for (size_t size : {1472u, 1473u, 2961u, 9000u, 30001u, 65507u, 4000u}) {
        Bytes small(100, static_cast<uint8_t>(size));
        Bytes big(size);
        for (size_t i = 0; i < size; ++i) big[i] = static_cast<uint8_t>(i * 7 + size);
        sent.push_back(small);
        sent.push_back(big);
    }
    const std::string output = file("fragments.pcapng");
    const std::string summary = recorded(output, kPaths[0], [&] {
        Sender s(kFeed);
        for (const Bytes& b : sent) {
            ASSERT_TRUE(s.send(b)) << std::strerror(errno);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    EXPECT_EQ(number(summary, R"(received (\d+) datagrams)"), sent.size()) << summary;
    EXPECT_EQ(number(summary, R"(dropped (\d+))"), 0u) << summary;
    size_t skipped = 0;
    const std::vector<Bytes> kept = payloads(output, &skipped);
    EXPECT_EQ(skipped, 0u) << "fragments in the capture";
    ASSERT_EQ(kept.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(kept[i] == sent[i]) << "datagram " << i;
}

TEST_F(RecordFragments, ADatagramMissingAFragmentIsSaidLost) {
    const std::string output = file("lost.pcap");
    const pid_t r = record(output, {"--path", "ring"});
    ASSERT_TRUE(await([] { return joined(kGroup) == 1; }));
    // The first fragment of a 108-byte datagram whose rest never comes,
    // then a whole datagram.
    const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    ASSERT_GE(raw, 0) << std::strerror(errno);
    uint8_t fragment[20 + 8 + 16] = {0x45, 0, 0, sizeof fragment, 0x12, 0x34, 0x20, 0, 1, 17};
    const uint32_t from = htonl(0x7F000001), to = htonl(kGroupAddress);
    std::memcpy(fragment + 12, &from, 4);
    std::memcpy(fragment + 16, &to, 4);
    const uint16_t udp[4] = {htons(5000), htons(kPort), htons(108), 0};
    std::memcpy(fragment + 20, udp, sizeof udp);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_addr.s_addr = to;
    ASSERT_EQ(sendto(raw, fragment, sizeof fragment, 0, reinterpret_cast<sockaddr*>(&group),
                     sizeof group),
              static_cast<ssize_t>(sizeof fragment))
        << std::strerror(errno);
    close(raw);
    Sender s(kFeed);
    ASSERT_TRUE(s.send(Bytes(100, 1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the ring's block is out
    const std::string summary = interrupt(r);
    EXPECT_EQ(number(summary, R"(received (\d+) datagrams)"), 1u) << summary;
    EXPECT_EQ(slurp(file("record.err")),
              kRingLine +
                  "tickora record: 1 datagram arrived in fragments and lacked one: not written\n");
    EXPECT_EQ(payloads(output).size(), 1u);
}

TEST_F(RecordPaths, TheRingsDropsAreCountedAndMarked) {
    // A ring of the smallest size, the recorder stopped through a burst:
    // what it misses is exactly what it says it dropped.
    const std::string output = file("ring-drops.pcapng");
    const pid_t r = record(output, {"--path", "ring", "--rcvbuf", "65536"});
    ASSERT_TRUE(await([] { return joined(kGroup) == 1; }));
    kill(r, SIGSTOP);
    replay(sample_, {"--speed", "0", "--loop", "5"});
    kill(r, SIGCONT);
    const std::string summary = interrupt(r);
    const uint64_t received = number(summary, R"(received (\d+) datagrams)"),
                   dropped = number(summary, R"(dropped (\d+))");
    ASSERT_NE(dropped, UINT64_MAX) << summary;
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(received + dropped, 5u * 300) << summary;
    EXPECT_EQ(payloads(output).size(), received);
    // The drops seen are marked on the first frame written after them.
    const std::string f = slurp(output);
    uint64_t marked = 0;
    for (size_t at = 0; at + 12 <= f.size();) {
        uint32_t type, length, caplen;
        std::memcpy(&type, f.data() + at, 4);
        std::memcpy(&length, f.data() + at + 4, 4);
        if (length < 12 || at + length > f.size()) break;
        if (type == 6) {
            std::memcpy(&caplen, f.data() + at + 20, 4);
            const size_t options = at + 28 + ((caplen + 3) & ~3u);
            if (options + 16 <= at + length - 4 && f[options] == 4) {
                uint64_t d;
                std::memcpy(&d, f.data() + options + 4, 8);
                marked += d;
            }
        }
        at += length;
    }
    EXPECT_EQ(marked, dropped);
}

TEST_F(RecordPaths, ARingThatCannotBeHadEndsTheRunOrGivesWayToSockets) {
    struct Case {
        const char* what;
        std::vector<std::string> prefix, more;
        int status;
        std::string err;
    };
    const std::string common = "tickora record: no packet ring: ";
    const std::vector<Case> cases = {
        {"an interface address no interface holds", {}, {"--interface", "192.0.2.1"}, 1,
         common + "no interface here holds 192.0.2.1\n"},
        {"without the privilege to capture",
         {"setpriv", "--inh-caps=-net_raw", "--bounding-set=-net_raw"}, {}, 1,
         common + "capturing on lo is not permitted\n"},
        {"on auto, without the privilege",
         {"setpriv", "--inh-caps=-net_raw", "--bounding-set=-net_raw"}, {"--path", "auto"}, 0,
         "tickora record: receiving on sockets (no packet ring: capturing on lo is not "
         "permitted)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.prefix;
        args.insert(args.end(), {kTool, "record", "--group", kGroup, "--port", kPortText, "-o",
                                 file("never.pcap"), "--seconds", "0.1", "--report-seconds", "0"});
        if (c.more.empty() || c.more[0] != "--path") args.insert(args.end(), {"--path", "ring"});
        args.insert(args.end(), c.more.begin(), c.more.end());
        std::filesystem::remove(file("never.pcap"));
        const int status = finish(start(args, file("cannot.out"), file("cannot.err")));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(slurp(file("cannot.err")), c.err);
        EXPECT_EQ(std::filesystem::exists(file("never.pcap")), c.status == 0);
        if (c.status != 0) {
            EXPECT_EQ(slurp(file("cannot.out")), "");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!tkt::requireOnlyLoopback("tickora_tool_record_paths_tests",
                                  "ctest -R tool_record_paths_live"))
        return 1;
    signal(SIGALRM, tkt::live::onAlarm);
    return RUN_ALL_TESTS();
}
