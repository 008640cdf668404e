// The tickora tool live under load and faults: a burst of 100,000 packets at
// replay's fastest rate into `record` (none lost, its file decodes to the
// records sent) and into a stalled `listen` (its drops are exactly what it
// did not receive); record's own drop count and the drop counts its pcapng
// frames carry; faults mixed into a stream (cut datagrams, random bytes, a
// 65,000-byte datagram, a second sender, a sender stopping and starting
// again, a datagram for another port) kept by record as received and
// counted by listen as faults; files that cannot be written; the receive
// buffer's cap. Runs only inside a private network namespace whose one
// interface is loopback (scripts/in_namespace.sh makes it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tool_suite.h"
#include "support/only_loopback.h"
#include "feed/capture_reader.h"

namespace {

using namespace test_support::live;

constexpr const char* kTool = TICKORA_TOOL;
constexpr const char* kGroup = "239.192.20.1";
constexpr uint32_t kGroupAddress = 0xEFC01401;
constexpr uint16_t kPort = 62002;
constexpr Feed kFeed{kGroup, kGroupAddress, kPort};

// Waits until the receivers on kPort have taken everything queued.
bool drained() {
    return await([] { return queued(kPort) == 0; });
}

// Every datagram of a capture.
struct Datagram {
    uint32_t source, destination;
    uint16_t sourcePort, destinationPort;
    Bytes payload;
};

std::vector<Datagram> datagrams(const std::string& path) {
    tk::feed::CaptureReader r;
    std::string error;
    EXPECT_TRUE(r.open(path, error)) << error;
    std::vector<Datagram> all;
    tk::feed::Datagram d{};
    while (r.next(d))
        all.push_back({d.source, d.destination, d.sourcePort, d.destinationPort,
                       Bytes(d.payload, d.payload + d.size)});
    EXPECT_FALSE(r.cutShort()) << path;
    EXPECT_EQ(r.skipped().total(), 0u) << path;
    return all;
}

// The drop counts of a pcapng file's packet blocks (option 4), in order.
std::vector<uint64_t> pcapngDropCounts(const std::string& path) {
    const std::string f = slurp(path);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, f.data() + at, 4);
        return v;
    };
    std::vector<uint64_t> counts;
    for (size_t at = 0; at + 12 <= f.size();) {
        const uint32_t type = u32(at), length = u32(at + 4);
        if (length < 12 || at + length > f.size()) break;
        if (type == 6) {
            const size_t data = at + 28, options = data + ((u32(at + 20) + 3) & ~3u);
            uint64_t dropped = 0;
            for (size_t o = options; o + 4 <= at + length - 4;) {
                const uint16_t code = static_cast<uint16_t>(u32(o)),
                               size = static_cast<uint16_t>(u32(o) >> 16);
                if (code == 0) break;
                if (code == 4 && size == 8) std::memcpy(&dropped, f.data() + o + 4, 8);
                o += 4 + ((size + 3u) & ~3u);
            }
            counts.push_back(dropped);
        }
        at += length;
    }
    return counts;
}

class ToolLoad : public ToolSuite<kFeed> {
protected:
    void SetUp() override { alarm(240); }
    void TearDown() override { alarm(0); }

    // Sends a capture while `receiver` is held still, then lets it take
    // what its socket kept; replay's summary.
    static std::string replayPast(pid_t receiver, const std::string& capture,
                                  std::vector<std::string> pace) {
        kill(receiver, SIGSTOP);
        const std::string sent = replay(capture, std::move(pace));
        kill(receiver, SIGCONT);
        EXPECT_TRUE(drained());
        return sent;
    }

    static pid_t listen(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {kTool,      "listen",  "--group",   kGroup,
                                         "--port",   kPortText, "--seconds", "200"};
        args.insert(args.end(), more.begin(), more.end());
        return start(args, file("listen.out"), file("listen.err"));
    }

};

TEST_F(ToolLoad, BurstAtReplaysFastestIntoRecordLosesNothing) {
    const std::string output = file("burst-recorded.pcap");
    const pid_t r = record(output, {"--count", std::to_string(kBurst), "--seconds", "150"});
    ASSERT_TRUE(await([] { return joined(kGroup) == 1; }));
    const std::string sent = replay(burst_, {"--speed", "0"});
    EXPECT_EQ(number(sent, R"(sent (\d+) packets)"), uint64_t{kBurst}) << sent;
    ASSERT_EQ(finish(r), 0) << slurp(file("record.err"));
    const std::string summary = slurp(file("record.out"));
    EXPECT_EQ(number(summary, R"(received (\d+) datagrams)"), uint64_t{kBurst}) << summary;
    EXPECT_EQ(number(summary, R"(written (\d+) in 1 file;)"), uint64_t{kBurst}) << summary;
    EXPECT_EQ(number(summary, R"(dropped (\d+))"), 0u) << summary;

    // The same records as the capture sent, in the same packets.
    std::string messages;
    const std::string got = withoutTime(decode(output, &messages));
    EXPECT_EQ(number(messages, R"(malformed packets: (\d+))"), 0u) << messages;
    const std::string expected = withoutTime(decode(burst_));
    EXPECT_GT(expected.size(), 1000000u);
    EXPECT_TRUE(got == expected) << "the recorded capture decodes to other records";
}

TEST_F(ToolLoad, BurstIntoAStalledListenReportsExactlyWhatItMissed) {
    // Stopped while the burst arrives: its receive buffer (a small one)
    // overflows for certain.
    const pid_t l = listen({"--rcvbuf", "1000000"});
    ASSERT_TRUE(await([] { return joined(kGroup) == 1; }));
    const std::string sent = replayPast(l, burst_, {"--speed", "0"});
    const std::string got = interrupt(l, "listen");
    const uint64_t received = number(got, R"(received (\d+) packets)"),
                   dropped = number(got, R"((\d+) dropped by the kernel)");
    ASSERT_NE(received, UINT64_MAX) << got;
    ASSERT_NE(dropped, UINT64_MAX) << got;
    EXPECT_EQ(number(sent, R"(sent (\d+) packets)"), uint64_t{kBurst}) << sent;
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(received + dropped, uint64_t{kBurst}) << got;
    EXPECT_EQ(number(slurp(file("listen.err")), R"(the kernel dropped (\d+) datagrams so far\n$)"),
              dropped);
}

TEST_F(ToolLoad, RecordCountsItsDropsAndMarksWhereTheyFell) {
    // A small buffer, the recorder stopped through a burst: drops; then a
    // slow replay, whose first datagram carries the count in the pcapng.
    // On sockets, whose counter each datagram carries (the packet ring's
    // drops: record_paths_test.cpp).
    const std::string output = file("drops.pcapng");
    const pid_t r = record(output, {"--rcvbuf", "65536", "--path", "socket"});
    ASSERT_TRUE(await([] { return joined(kGroup) == 1; }));
    replayPast(r, sample_, {"--speed", "0", "--loop", "5"});
    replay(sample_, {"--rate", "2000"});
    ASSERT_TRUE(drained());
    const std::string summary = interrupt(r, "record");
    const uint64_t received = number(summary, R"(received (\d+) datagrams)"),
                   dropped = number(summary, R"(dropped (\d+))");
    ASSERT_NE(dropped, UINT64_MAX) << summary;
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(received + dropped, 6u * 300) << summary;

    const std::vector<uint64_t> marks = pcapngDropCounts(output);
    ASSERT_EQ(marks.size(), received);
    uint64_t marked = 0, where = 0;
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i]) marked += marks[i], where = i;
    EXPECT_EQ(marked, dropped);
    EXPECT_EQ(where, received - 300) << "the count comes with the first datagram after the gap";
    EXPECT_EQ(datagrams(output).size(), received);
}

// tcpdump changes to a user of its own at start, which needs setgroups; a
// user namespace made without privilege denies it.
bool setgroupsDenied() { return slurp("/proc/self/setgroups").rfind("deny", 0) == 0; }

TEST_F(ToolLoad, FaultsInTheStreamAreKeptByRecordAndCountedByListen) {
    const std::string output = file("faults.pcapng");
    const pid_t l = listen();
    const pid_t r = record(output);
    ASSERT_TRUE(await([] { return joined(kGroup) == 2; }));

    std::vector<Bytes> sample;
    for (const Datagram& d : datagrams(sample_)) sample.push_back(d.payload);
    ASSERT_EQ(sample.size(), 300u);
    std::mt19937 random(17);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };

    // What goes to the group and port, from which sender, in order.
    struct Sent {
        uint16_t sourcePort;
        Bytes payload;
    };
    std::vector<Sent> sent;
    size_t next = 0;
    auto packet = [&] { return sample[next++ % sample.size()]; };
    auto send = [&](const Sender& s, const Bytes& p) {
        ASSERT_TRUE(s.send(p)) << std::strerror(errno);
        sent.push_back({s.port(), p});
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    };
    {
        Sender a(kFeed), b(kFeed);
        for (int i = 0; i < 40; ++i) {
            send(a, packet());
            switch (i % 4) {
                case 0: {  // cut short, but with its block count
                    Bytes p = packet();
                    p.resize(4 + below(p.size() - 4));
                    send(a, p);
                    break;
                }
                case 1: {  // random bytes
                    Bytes p(4 + below(1500));
                    for (uint8_t& c : p) c = static_cast<uint8_t>(random());
                    send(a, p);
                    break;
                }
                case 2:  // the second sender
                    send(b, packet());
                    break;
                case 3:  // a datagram for another port, not theirs
                    ASSERT_TRUE(a.send(packet(), kPort + 1));
                    break;
            }
        }
        // Shorter than a block count; a packet followed by zeros to 65,000
        // bytes.
        send(b, {0x32, 0});
        Bytes big = packet();
        big.resize(65000, 0);
        send(a, big);
    }
    // The sender stops, then starts again from another port.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        Sender again(kFeed);
        for (int i = 0; i < 40; ++i) send(again, packet());
    }
    ASSERT_TRUE(drained());
    const std::string summary = interrupt(r, "record"), got = interrupt(l, "listen");

    // Record kept every datagram as received, byte for byte.
    const std::vector<Datagram> kept = datagrams(output);
    ASSERT_EQ(kept.size(), sent.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].source, 0x7F000001u) << i;
        EXPECT_EQ(kept[i].destination, kGroupAddress) << i;
        EXPECT_EQ(kept[i].destinationPort, kPort) << i;
        EXPECT_EQ(kept[i].sourcePort, sent[i].sourcePort) << i;
        ASSERT_EQ(kept[i].payload, sent[i].payload) << "datagram " << i;
    }
    EXPECT_EQ(number(summary, R"(received (\d+) datagrams)"), sent.size()) << summary;
    EXPECT_EQ(number(summary, R"(dropped (\d+))"), 0u) << summary;

    // Listen went on to the end, and found the faults `tickora decode`
    // finds in the recording, and the same records.
    std::string messages;
    const std::string rows = decode(output, &messages);
    const uint64_t malformed = number(messages, R"(malformed packets: (\d+))");
    EXPECT_GE(malformed, 11u) << messages;  // the cut ones and the short one at least
    EXPECT_EQ(number(got, R"(received (\d+) packets)"), sent.size()) << got;
    EXPECT_EQ(number(got, R"((\d+) dropped by the kernel)"), 0u) << got;
    EXPECT_EQ(number(got, R"((\d+) faults)"), malformed) << got;
    EXPECT_EQ(number(got, R"(decoded (\d+) records)"),
              static_cast<uint64_t>(std::count(rows.begin(), rows.end(), '\n') - 1))
        << got;

    // tcpdump reads the pcapng too.
    if (setgroupsDenied()) return;
    std::string out, err;
    const pid_t t =
        start({"tcpdump", "-nn", "-r", output}, file("tcpdump.out"), file("tcpdump.err"));
    ASSERT_EQ(finish(t), 0) << slurp(file("tcpdump.err"));
    out = slurp(file("tcpdump.out"));
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), sent.size());
    EXPECT_EQ(number(out, R"(UDP, length (65000))"), 65000u);
}

TEST_F(ToolLoad, FilesThatCannotBeWrittenEndTheRunWithTheirWholeRecords) {
    // A file that cannot be made: said at once.
    std::string out, err;
    const std::string missing = file("missing/r.pcap");
    EXPECT_EQ(tool({"record", "--group", kGroup, "--port", kPortText, "-o", missing}, out, err), 1);
    const std::string ring = "tickora record: capturing on lo through a packet ring\n";
    EXPECT_EQ(err, ring + "tickora record: " + missing + ": No such file or directory\n");
    EXPECT_EQ(out, "");

    // A file system that fills: the run ends, the file keeps whole records.
    const std::string small = file("small");
    std::filesystem::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    const std::string output = small + "/r.pcap";
    const pid_t r = record(output);
    ASSERT_TRUE(await([] { return joined(kGroup) == 1; }));
    const pid_t sender = start({kTool, "replay", sample_, "--group", kGroup, "--port", kPortText,
                                "--rate", "3000", "--loop", "0"},
                               file("replay.out"), file("replay.err"));
    const int status = finish(r);
    kill(sender, SIGINT);
    finish(sender);
    EXPECT_EQ(status, 1);
    const std::string message = slurp(file("record.err")), summary = slurp(file("record.out"));
    const uint64_t kept =
        number(message, R"(the file keeps its first (\d+) datagrams, each whole)");
    EXPECT_EQ(message, ring + "tickora record: " + output +
                           ": cannot write: No space left on device; the "
                           "file keeps its first " +
                           std::to_string(kept) + " datagrams, each whole\n");
    EXPECT_GT(kept, 100u);
    EXPECT_LT(kept, 300u);  // the sample's first round
    EXPECT_EQ(number(summary, R"(written (\d+) in 1 file)"), kept) << summary;

    // What it keeps: the first datagrams sent, whole.
    std::string messages;
    const std::string got = withoutTime(decode(output, &messages));
    EXPECT_EQ(messages.find("ends"), std::string::npos) << messages;
    EXPECT_EQ(number(messages, R"((\d+) packets)"), kept) << messages;
    std::string head;
    EXPECT_EQ(tool({"decode", sample_, "--limit", std::to_string(kept)}, head, err), 0);
    EXPECT_TRUE(got == withoutTime(head));
    umount(small.c_str());
}

TEST_F(ToolLoad, AReceiveBufferBeyondTheKernelsCapIsNotedOnceWithItsSetting) {
    const uint64_t cap = std::stoull(slurp("/proc/sys/net/core/rmem_max"));
    const std::string asked = "1073741823";
    if (cap >= std::stoull(asked)) GTEST_SKIP() << "the kernel's cap is " << cap;
    // Without the capability that passes the cap (a process running as
    // root has it).
    const pid_t r =
        start({"setpriv", "--bounding-set=-net_admin", "--inh-caps=-net_admin", kTool, "record",
               "--group", kGroup, "--port", kPortText, "--group", "239.192.20.2", "--port",
               kPortText, "-o", file("cap.pcap"), "--rcvbuf", asked, "--seconds", "0.2", "--path",
               "socket"},
              file("cap.out"), file("cap.err"));
    ASSERT_EQ(finish(r), 0) << slurp(file("cap.err"));
    EXPECT_EQ(slurp(file("cap.err")), "tickora record: receiving on sockets\n"
                                      "tickora record: the kernel caps the receive buffer at " +
                                          std::to_string(cap) + " bytes (" + asked +
                                          " asked for); `sysctl -w net.core.rmem_max=" + asked +
                                          "` raises the cap\n");
    EXPECT_EQ(number(slurp(file("cap.out")), R"(received (\d+) datagrams)"), 0u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!test_support::requireOnlyLoopback("tickora_tool_load_tests", "ctest -R tool_load_live"))
        return 1;
    signal(SIGALRM, test_support::live::onAlarm);
    return RUN_ALL_TESTS();
}
