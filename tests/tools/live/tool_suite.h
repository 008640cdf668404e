// What the tool's live tests under load share: a suite on one multicast
// group and port, with a working folder holding a synthesized burst of
// kBurst packets and a sample of 300, made once; the tool run to its end,
// decode, replay and record started on the group, a receiver interrupted;
// a sender as replay is one; decode's rows without their time.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "live_support.h"

namespace test_support::live {

using Bytes = std::vector<uint8_t>;

// The group (dotted, and as a number in host order) and port of a suite.
struct Feed {
    const char* group;
    uint32_t address;
    uint16_t port;
};

// The CSV rows of `tickora decode` without the time column (the second):
// the capture's own times, which a recording replaces.
inline std::string withoutTime(const std::string& csv) {
    std::string out;
    out.reserve(csv.size());
    size_t at = 0;
    while (at < csv.size()) {
        size_t end = csv.find('\n', at);
        if (end == std::string::npos) end = csv.size();
        const size_t first = csv.find(',', at), second = csv.find(',', first + 1);
        if (first < end && second < end) {
            out.append(csv, at, first + 1 - at);
            out.append(csv, second + 1, end - second - 1);
        } else {
            out.append(csv, at, end - at);
        }
        out += '\n';
        at = end + 1;
    }
    return out;
}

// A sender as replay is one: multicast through loopback, time to live 0,
// from a port of its own.
class Sender {
public:
    explicit Sender(const Feed& feed) : feed_(feed) {
        fd_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        const unsigned char ttl = 0;
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        // Big enough for the largest datagram.
        const int buffer = 1 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~Sender() { close(fd_); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    uint16_t port() const { return port_; }
    // To the feed's group, on its port or on `to`.
    bool send(const Bytes& b, uint16_t to = 0) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(feed_.address);
        a.sin_port = htons(to ? to : feed_.port);
        return sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
               static_cast<ssize_t>(b.size());
    }

private:
    Feed feed_;
    int fd_ = -1;
    uint16_t port_ = 0;
};

template <const Feed& F>
class ToolSuite : public ::testing::Test {
protected:
    static constexpr int kBurst = 100000;
    inline static const std::string kPortText = std::to_string(F.port);

    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tickora-tool-live-XXXXXX";
        dir_ = mkdtemp(tmpl);
        burst_ = dir_ + "/burst.pcap";
        sample_ = dir_ + "/sample.pcap";
        for (const auto& [path, packets] : {std::pair{burst_, kBurst}, std::pair{sample_, 300}}) {
            const pid_t synth =
                start({TICKORA_TOOL, "synth", "--packets", std::to_string(packets), path},
                      dir_ + "/synth.out", dir_ + "/synth.err");
            ASSERT_EQ(finish(synth), 0) << slurp(dir_ + "/synth.err");
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;  // a file system left mounted here stays
        std::filesystem::remove_all(dir_, ignored);
    }

    static std::string file(const std::string& name) { return dir_ + "/" + name; }

    // Runs the tool to its end: exit status, standard output and error.
    static int tool(const std::vector<std::string>& args, std::string& out, std::string& err) {
        std::vector<std::string> all = {TICKORA_TOOL};
        all.insert(all.end(), args.begin(), args.end());
        const int status = finish(start(all, file("tool.out"), file("tool.err")));
        out = slurp(file("tool.out"));
        err = slurp(file("tool.err"));
        return status;
    }

    static std::string decode(const std::string& capture, std::string* messages = nullptr) {
        std::string out, err;
        EXPECT_EQ(tool({"decode", capture}, out, err), 0) << err;
        if (messages) *messages = err;
        return out;
    }

    // Sends a capture to the group; replay's summary.
    static std::string replay(const std::string& capture, std::vector<std::string> pace) {
        std::vector<std::string> args = {"replay", capture, "--group", F.group, "--port",
                                         kPortText};
        args.insert(args.end(), pace.begin(), pace.end());
        std::string out, err;
        EXPECT_EQ(tool(args, out, err), 0) << err;
        return out;
    }

    static pid_t record(const std::string& output, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {
            TICKORA_TOOL, "record", "--group",          F.group, "--port", kPortText,
            "-o",         output,   "--report-seconds", "0"};
        args.insert(args.end(), more.begin(), more.end());
        return start(args, file("record.out"), file("record.err"));
    }

    // Ends `receiver` ("record" or "listen") with an interrupt: it must end
    // well. Its standard output.
    static std::string interrupt(pid_t receiver, const std::string& name) {
        kill(receiver, SIGINT);
        EXPECT_EQ(finish(receiver), 0) << slurp(file(name + ".err"));
        return slurp(file(name + ".out"));
    }

    inline static std::string dir_, burst_, sample_;
};

}  // namespace test_support::live
