// `tickora record` on its two paths, the kernel's packet ring and sockets:
// the same burst of 100,000 packets at replay's fastest rate kept whole on
// each (none lost, none twice, the records sent); their captures, pcap and
// pcapng, read as the source by decode, tcpdump and tshark; the UDP
// checksum of the frames record makes up (0, or computed when asked);
// datagrams larger than the interface's MTU, which arrive in fragments,
// kept whole from the ring; the ring's drops; the path asked for that
// cannot be had. And what holds through a crash: record killed (SIGKILL)
// while receiving keeps all but the last second, in whole records, and
// every datagram its reports called written; rotation by time makes no file
// while the feed is idle; a FIFO with no reader, and a closed or full
// standard error, do not hold up or fail the run. Runs only inside a
// private network namespace whose one interface is loopback
// (scripts/in_namespace.sh makes it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "feed/capture_reader.h"
#include "tool_suite.h"
#include "support/only_loopback.h"

namespace {

using namespace test_support::live;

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
    tk::feed::CaptureReader r;
    std::string error;
    EXPECT_TRUE(r.open(path, error)) << error;
    std::vector<Bytes> all;
    tk::feed::Datagram d{};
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

using Clock = std::chrono::steady_clock;

// The last number a pattern finds in `text` (UINT64_MAX: none).
uint64_t lastNumber(const std::string& text, const std::string& pattern) {
    const std::regex r(pattern);
    uint64_t last = UINT64_MAX;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), r); it != std::sregex_iterator();
         ++it)
        last = std::stoull((*it)[1]);
    return last;
}

// Sends datagrams in order at a steady rate, from a thread of its own, until
// stopped or out of datagrams; when each went.
class PacedSender {
public:
    PacedSender(const std::vector<Bytes>& all, double rate) : all_(all), rate_(rate) {
        thread_ = std::thread([this] { run(); });
    }
    ~PacedSender() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Datagrams sent before `t`.
    size_t sentBefore(Clock::time_point t) const {
        return static_cast<size_t>(std::lower_bound(times_.begin(), times_.end(), t) -
                                   times_.begin());
    }
    size_t sent() const { return times_.size(); }

private:
    void run() {
        Sender s(kFeed);
        const auto start = Clock::now();
        while (!stop_ && times_.size() < all_.size()) {
            const double due = std::chrono::duration<double>(Clock::now() - start).count() * rate_;
            while (times_.size() < std::min<size_t>(static_cast<size_t>(due) + 1, all_.size())) {
                if (!s.send(all_[times_.size()])) break;  // tried again in a moment
                times_.push_back(Clock::now());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    const std::vector<Bytes>& all_;
    double rate_;
    std::atomic<bool> stop_{false};
    std::vector<Clock::time_point> times_;
    std::thread thread_;
};

// tcpdump's status reading a capture and its standard error ("" when
// tcpdump cannot run here).
bool tcpdumpReads(const std::string& capture, std::string& err) {
    err.clear();
    if (setgroupsDenied()) return true;
    const pid_t t = start({"tcpdump", "-nn", "-r", capture}, capture + ".tcpdump.out",
                          capture + ".tcpdump.err");
    const int status = finish(t);
    err = slurp(capture + ".tcpdump.err");
    return status == 0 &&
           err == "reading from file " + capture +
                      ", link-type EN10MB (Ethernet), snapshot length 262144\n";
}

class RecordCrash : public RecordPaths {
protected:
    // Starts record on a path with reports every `report` seconds.
    static pid_t recorder(const std::string& output, const char* path, const char* report,
                          std::vector<std::string> more = {}) {
        std::vector<std::string> args = {kTool, "record", "--group", kGroup, "--port", kPortText,
                                         "-o", output, "--path", path, "--report-seconds", report};
        args.insert(args.end(), more.begin(), more.end());
        const pid_t r = start(args, file("record.out"), file("record.err"));
        EXPECT_TRUE(await([] { return joined(kGroup) == 1; }));
        return r;
    }
    // Kills it with SIGKILL: no chance to write anything more.
    static void killHard(pid_t r) {
        kill(r, SIGKILL);
        EXPECT_EQ(finish(r), -1);
    }
    // The burst's first `n` datagrams, as sent.
    static const std::vector<Bytes>& burstPayloads() {
        static const std::vector<Bytes> all = payloads(burst_);
        return all;
    }
};

TEST_F(RecordCrash, KilledWhileReceivingItKeepsAllButTheLastSecondInWholeRecords) {
    // The bound is a second by default; half a second more for scheduling
    // on a busy machine.
    constexpr auto kBound = std::chrono::milliseconds(1500);
    struct Case {
        const char* path;
        double rate;
        const char* ending;
    };
    const Case cases[] = {{"ring", 200, ".pcap"},
                          {"socket", 200, ".pcapng"},
                          {"ring", 20000, ".pcapng"},
                          {"socket", 20000, ".pcap"}};
    const std::vector<Bytes>& all = burstPayloads();
    ASSERT_EQ(all.size(), size_t{kBurst});
    for (const Case& c : cases) {
        const std::string output =
            file(std::string("killed-") + c.path + "-" + std::to_string(int(c.rate)) + c.ending);
        SCOPED_TRACE(output);
        const pid_t r = recorder(output, c.path, "1");
        PacedSender sender(all, c.rate);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto killedAt = Clock::now();
        killHard(r);
        sender.stop();
        const size_t due = sender.sentBefore(killedAt - kBound),
                     sentBeforeKill = sender.sentBefore(killedAt);

        // decode reads the file to its end, no record cut short; tcpdump
        // reads it without a complaint.
        std::string messages;
        const std::string rows = decode(output, &messages);
        const uint64_t kept = number(messages, R"((\d+) packets)");
        EXPECT_EQ(messages.find("middle of a record"), std::string::npos) << messages;
        EXPECT_EQ(messages.find("cannot be read"), std::string::npos) << messages;
        std::string err;
        EXPECT_TRUE(tcpdumpReads(output, err)) << err;
        // The datagrams sent first, byte for byte, all those sent more than
        // the bound before the kill among them.
        const std::vector<Bytes> got = payloads(output);
        EXPECT_EQ(got.size(), kept);
        EXPECT_GE(got.size(), due) << "sent " << sentBeforeKill << " before the kill";
        EXPECT_LE(got.size(), sender.sent());
        for (size_t i = 0; i < got.size() && i < all.size(); ++i)
            ASSERT_TRUE(got[i] == all[i]) << "datagram " << i;
        std::string out, decodeErr;
        EXPECT_EQ(tool({"decode", burst_, "--limit", std::to_string(kept)}, out, decodeErr), 0);
        EXPECT_TRUE(withoutTime(rows) == withoutTime(out)) << "the rows of the datagrams kept";
        // Every datagram a report called written is in the file.
        const std::string reports = slurp(file("record.err"));
        const uint64_t written = lastNumber(reports, R"(written (\d+),)");
        ASSERT_NE(written, UINT64_MAX) << reports;
        EXPECT_LE(written, kept) << reports;
        std::printf("[ figures  ] %s at %g/s: %zu sent before the kill, %zu kept, %zu lost\n",
                    c.path, c.rate, sentBeforeKill, got.size(),
                    sentBeforeKill > got.size() ? sentBeforeKill - got.size() : size_t{0});
    }
}

TEST_F(RecordCrash, WhatTheReportsCallWrittenIsInTheFileWhenKilled) {
    // A burst, then the feed idle: within the bound every datagram is in the
    // file, as the report that follows says, though record never closes it.
    struct Case {
        const char* path;
        std::vector<std::string> flush;
        const char* report;
        int idleMs;
    };
    const Case cases[] = {{"ring", {}, "1", 2500},
                          {"socket", {}, "1", 2500},
                          {"ring", {"--flush-seconds", "0"}, "0.2", 700},
                          {"socket", {"--flush-seconds", "0"}, "0.2", 700}};
    const std::vector<Bytes> sent = payloads(sample_);
    for (const Case& c : cases) {
        const std::string output = file(std::string("idle-") + c.path + c.report + ".pcapng");
        SCOPED_TRACE(output);
        const pid_t r = recorder(output, c.path, c.report, c.flush);
        {
            Sender s(kFeed);
            for (const Bytes& b : sent) ASSERT_TRUE(s.send(b));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(c.idleMs));
        killHard(r);
        const std::string reports = slurp(file("record.err"));
        EXPECT_EQ(lastNumber(reports, R"(received (\d+),)"), sent.size()) << reports;
        EXPECT_EQ(lastNumber(reports, R"(written (\d+),)"), sent.size()) << reports;
        EXPECT_TRUE(payloads(output) == sent);
    }
}

TEST_F(RecordCrash, RotationByTimeMakesNoFileWhileTheFeedIsIdle) {
    // Files of half a second; the feed idle for more than two of them before
    // each datagram: one file per datagram, none of a header alone.
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const std::string folder = file(std::string("rotated-") + path.name);
        std::filesystem::create_directory(folder);
        const pid_t r = recorder(folder + "/cap.pcap", path.name, "0", {"--rotate-seconds", "0.5"});
        const std::vector<Bytes> sent = {Bytes(100, 1), Bytes(200, 2)};
        Sender s(kFeed);
        for (const Bytes& b : sent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            ASSERT_TRUE(s.send(b));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const std::string summary = interrupt(r);
        EXPECT_NE(summary.find("written 2 in 2 files;"), std::string::npos) << summary;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"cap-000001.pcap", "cap-000002.pcap"}));
        for (size_t i = 0; i < names.size() && i < sent.size(); ++i)
            EXPECT_TRUE(payloads(folder + "/" + names[i]) == std::vector<Bytes>{sent[i]})
                << names[i];
    }
}

TEST_F(RecordCrash, AFifoWithNoReaderIsWaitedForAndASignalEndsTheWait) {
    const std::string fifo = file("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string waiting =
        "tickora record: " + fifo + " is a FIFO with no reader: waiting for one\n";
    // No reader ever: SIGINT or SIGTERM ends the wait at once, status 1.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t r = recorder(fifo, "socket", "0");
        ASSERT_TRUE(await([&] { return slurp(file("record.err")).find(waiting) !=
                                       std::string::npos; }, 10));
        const auto sentAt = Clock::now();
        kill(r, signal);
        EXPECT_EQ(finish(r), 1);
        EXPECT_LT(Clock::now() - sentAt, std::chrono::seconds(2));
        EXPECT_EQ(slurp(file("record.err")),
                  kSocketLine + waiting + "tickora record: " + fifo +
                      ": interrupted while waiting for a reader\n");
        EXPECT_EQ(slurp(file("record.out")), "");
    }
    // A reader that comes later gets the capture, whole, and what arrived
    // while record waited for it.
    const pid_t r = recorder(fifo, "socket", "0");
    replay(sample_, {"--rate", "3000"});
    const pid_t reader = start({"cat", fifo}, file("fifo.pcap"), file("cat.err"));
    EXPECT_TRUE(await([] { return queued(kPort) == 0; }));
    const std::string summary = interrupt(r);
    EXPECT_EQ(finish(reader), 0);
    EXPECT_NE(summary.find("received 300 datagrams"), std::string::npos) << summary;
    EXPECT_TRUE(withoutTime(decode(file("fifo.pcap"))) == withoutTime(decode(sample_)));
}

TEST_F(RecordCrash, AClosedOrFullStandardErrorLosesNoWork) {
    struct Case {
        const char* redirect;
        const char* output;  // relative to the working folder; "" for none that can be made
        int status;
    };
    const Case cases[] = {{"2>&-", "closed.pcap", 0},
                          {"2>/dev/full", "full.pcap", 0},
                          {"2>&-", "", 1},
                          {"2>/dev/full", "", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.redirect) + " " + c.output);
        const std::string output =
            *c.output ? file(c.output) : file("no-such-folder/never.pcap");
        const pid_t r = start({"sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect, kTool,
                               "record", "--group", kGroup, "--port", kPortText, "-o", output,
                               "--path", "socket", "--report-seconds", "0.1"},
                              file("record.out"), file("record.err"));
        if (c.status != 0) {
            EXPECT_EQ(finish(r), c.status);
            continue;
        }
        ASSERT_TRUE(await([] { return joined(kGroup) == 1; }));
        replay(sample_, {"--rate", "3000"});
        EXPECT_TRUE(await([] { return queued(kPort) == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a report or two
        kill(r, SIGINT);
        EXPECT_EQ(finish(r), 0);
        EXPECT_NE(slurp(file("record.out")).find("received 300 datagrams"), std::string::npos);
        EXPECT_TRUE(withoutTime(decode(output)) == withoutTime(decode(sample_)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!test_support::requireOnlyLoopback("tickora_tool_record_paths_tests",
                                  "ctest -R tool_record_paths_live"))
        return 1;
    signal(SIGALRM, test_support::live::onAlarm);
    return RUN_ALL_TESTS();
}
