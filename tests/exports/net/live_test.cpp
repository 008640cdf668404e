// Live reception through the full profile's receivers: the project's sender
// sends packets to a multicast group on loopback from a second process.
// The program runs only inside a private network namespace whose one
// interface is loopback (CTest makes it); anywhere else it refuses to run.
//
// The receive socket is process-wide and set up by the first live recvData
// call, so the tests run in the order written: the first one makes that
// call, later ones receive on its socket (group kGroup, port kPort).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exports/mbp/reader_expect.h"
#include "exports/net/receiver_expect.h"
#include "support/library.h"
#include "support/only_loopback.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"

extern char** environ;

namespace {

using namespace receiver_tests;
using test_support::PacketBuilder;

constexpr const char* kGroup = "239.192.0.1";
constexpr int32_t kPort = 0xF4A1;


// Every packet handed to a sender so far. Datagrams an earlier test's
// sender left queued on the receive socket are among them.
std::vector<Bytes> gSent;
volatile pid_t gSender = 0;

void onAlarm(int) {
    static const char text[] = "tickora_net_tests: no datagram within 60 s\n";
    if (write(2, text, sizeof text - 1) < 0) {}
    if (gSender > 0) kill(gSender, SIGKILL);
    _exit(1);
}

// tickora_test_sender, sending `packets` to `group` and `port` on loopback
// every 20 ms for the object's life.
class Sender {
public:
    Sender(const std::string& group, int port, const std::vector<Bytes>& packets) {
        char tmpl[] = "/tmp/tickora-sender-XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::vector<std::string> args = {std::string(TICKORA_BUILD_DIR) + "/tests/tickora_test_sender",
                                         group, std::to_string(port)};
        for (size_t i = 0; i < packets.size(); ++i) {
            args.push_back(dir_ + "/packet" + std::to_string(i) + ".bin");
            std::ofstream(args.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(packets[i].data()),
                       static_cast<std::streamsize>(packets[i].size()));
            gSent.push_back(packets[i]);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
        gSender = pid_;
    }
    ~Sender() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        gSender = 0;
        std::filesystem::remove_all(dir_);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    bool started() const { return pid_ > 0; }

private:
    std::string dir_;
    pid_t pid_ = 0;
};

Bytes mbpPacket(const std::vector<std::vector<MbpRecord>>& messages) {
    PacketBuilder b;
    for (const auto& m : messages) b.compressed(test_support::mbpMessage(m, false));
    return b.build();
}

std::vector<MbpRecord> records(int first, int n) {
    std::vector<MbpRecord> v;
    for (int i = 0; i < n; ++i) v.push_back(MbpRecord::sample(first + i));
    return v;
}

class Live : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cwd_ = new reader_tests::TempCwd;
        lib_ = new test_support::Library("full");
    }
    static void TearDownTestSuite() {
        delete lib_;
        delete cwd_;
    }
    void SetUp() override {
        lib_->setPrintDebug(0);
        alarm(60);
    }
    void TearDown() override {
        alarm(0);
        lib_->setPrintDebug(1);
    }

    static int32_t recvData(int32_t port, const char* group, char* buffer) {
        return lib_->bind<RecvDataFn>("recvData")(port, group, buffer, 0);
    }

    // Calls recvData with `port` and `group` until `wanted` arrives, each
    // call printing `debugLines` and the result line; datagrams of earlier
    // senders still queued are passed over.
    static ::testing::AssertionResult receiveUntil(const Bytes& wanted, int32_t port,
                                                   const char* group,
                                                   const std::string& debugLines = "") {
        const std::string head = debugLines + "recvfrom RET ";
        for (;;) {
            test_support::FencedArea area(TICKORA_RECEIVE_BUFFER_BYTES, kSentinel);
            test_support::StdoutCapture cap;
            const int32_t result = recvData(port, group, area.chars());
            const std::string out = cap.take();
            const long n = out.compare(0, head.size(), head) == 0 ? std::atol(out.c_str() + head.size()) : 0;
            if (result != 1 || n <= 0 || out != head + std::to_string(n))
                return ::testing::AssertionFailure() << "result " << result << ", console \"" << out << "\"";
            const Bytes got(area.data(), area.data() + n);
            if (got == wanted) {
                if (!untouched(area.data(), got.size(), area.size()))
                    return ::testing::AssertionFailure() << "bytes written behind the datagram";
                return ::testing::AssertionSuccess();
            }
            if (std::find(gSent.begin(), gSent.end(), got) == gSent.end())
                return ::testing::AssertionFailure() << "a datagram of " << n << " bytes no sender sent";
        }
    }

    static reader_tests::TempCwd* cwd_;
    static test_support::Library* lib_;
    static bool socketSetUp_;
};

reader_tests::TempCwd* Live::cwd_ = nullptr;
test_support::Library* Live::lib_ = nullptr;
bool Live::socketSetUp_ = false;

TEST_F(Live, FirstCallJoinsOnTheLow16BitsOfThePortAndDeliversAPacketWhole) {
    const Bytes packet = mbpPacket({records(1, 2)});
    Sender sender(kGroup, kPort, {packet});
    ASSERT_TRUE(sender.started());
    test_support::FencedArea area(TICKORA_RECEIVE_BUFFER_BYTES, kSentinel);
    test_support::StdoutCapture cap;
    const int32_t result = recvData(0x1F4A1, kGroup, area.chars());
    const std::string out = cap.take();
    socketSetUp_ = true;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "recvfrom RET " + std::to_string(packet.size()));
    EXPECT_EQ(Bytes(area.data(), area.data() + packet.size()), packet);
    EXPECT_TRUE(untouched(area.data(), packet.size(), area.size()));
}

TEST_F(Live, LaterCallsReceiveOnTheFirstSocketWhateverTheyPass) {
    ASSERT_TRUE(socketSetUp_) << "runs after the first live call";
    const Bytes packet = mbpPacket({records(3, 1)});
    Sender sender(kGroup, kPort, {packet});
    ASSERT_TRUE(sender.started());
    lib_->setPrintDebug(1);
    EXPECT_TRUE(receiveUntil(packet, 5001, "239.192.7.7",
                             " in rcvData >5001 ->239.192.7.7Receiving datagrams...\n"));
}

TEST_F(Live, FullSizeDatagramFillsTheWholeBuffer) {
    ASSERT_TRUE(socketSetUp_) << "runs after the first live call";
    PacketBuilder builder;
    builder.compressed(test_support::mbpMessage(records(4, 1), false));
    Bytes filler;
    for (size_t i = builder.build().size(); i < TICKORA_RECEIVE_BUFFER_BYTES; ++i)
        filler.push_back(static_cast<uint8_t>(i * 13 + 1));
    const Bytes packet = builder.trailer(filler).build();
    ASSERT_EQ(packet.size(), size_t{TICKORA_RECEIVE_BUFFER_BYTES});
    Sender sender(kGroup, kPort, {packet});
    ASSERT_TRUE(sender.started());
    EXPECT_TRUE(receiveUntil(packet, kPort, kGroup));  // "recvfrom RET 10240"
}

// One datagram for RecvDataAndProcessMBP, debug switch off.
struct DecodeCase {
    const char* name;
    Bytes packet;
    std::vector<std::vector<MbpRecord>> decoded;  // the messages decoded
    int32_t result;
};

TEST_F(Live, RecvDataAndProcessMbpDecodesWhatArrives) {
    ASSERT_TRUE(socketSetUp_) << "runs after the first live call";
    const auto first = records(13, 2), second = records(15, 1);
    const Bytes two = mbpPacket({first, second});
    const size_t firstBlockEnd = 4 + 2 + test_support::lzo1z(test_support::mbpMessage(first, false)).size();
    std::vector<std::vector<MbpRecord>> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(records(20 + 2 * i, 2));
    const int32_t messageOfTwo = static_cast<int32_t>(test_support::mbpMessage(first, false).size());
    const DecodeCase cases[] = {
        {"one message", mbpPacket({records(11, 2)}), {records(11, 2)}, messageOfTwo},
        {"two blocks", two, {first, second},
         static_cast<int32_t>(test_support::mbpMessage(second, false).size())},
        // The block count says 2, the datagram ends behind the first block.
        {"cut after the first block", Bytes(two.begin(), two.begin() + firstBlockEnd), {first},
         messageOfTwo},
        // Less than a packet head: an empty walk.
        {"three bytes", {0x02, 0x00, 0x01}, {}, 0},
        // Six blocks fill 2868 bytes of the 3072-byte scratch buffer; the
        // seventh does not fit and ends the walk, whose result is the sixth
        // block's size.
        {"beyond the scratch buffer", mbpPacket(seven),
         std::vector<std::vector<MbpRecord>>(seven.begin(), seven.begin() + 6), messageOfTwo},
    };
    auto* recvAndProcess = lib_->bind<RecvAndProcessFn>("RecvDataAndProcessMBP");
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sender sender(kGroup, kPort, {c.packet});
        ASSERT_TRUE(sender.started());
        ASSERT_TRUE(receiveUntil(c.packet, kPort, kGroup));  // the next one is this packet too
        test_support::FencedArea table(kRecordsBytes, kSentinel);
        test_support::StdoutCapture cap;
        const int32_t result = recvAndProcess(6000, "239.192.8.8", 7208,
                                              reinterpret_cast<TKTABLE*>(table.data()), 0, 0, 0);
        const std::string out = cap.take();
        std::string lines = "recvfrom RET " + std::to_string(c.packet.size());
        std::vector<MbpRecord> stored;
        for (const auto& m : c.decoded) {
            lines += foundLines(m);
            stored.insert(stored.end(), m.begin(), m.end());
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, lines);
        EXPECT_EQ(Bytes(table.data(), table.data() + table.size()), expectedTable(stored));
    }
    EXPECT_EQ(reader_tests::slurp(reader_tests::kLogStream), repeat(logLine("full"), std::size(cases)));
}

TEST_F(Live, RecvData2MakesItsOwnSocketAndReturnsNull) {
    const std::string lines = "recvfrom\nrecvData2: no data in live mode\n";
    const std::pair<int32_t, std::string> cases[] = {
        {0, lines},
        {1, " in rcvData 2>62625 ->239.192.0.1Receiving datagrams...\n" + lines},
    };
    auto* recvData2 = lib_->bind<RecvData2Fn>("recvData2");
    for (const auto& [debug, expected] : cases) {
        SCOPED_TRACE(debug);
        lib_->setPrintDebug(debug);
        const int descriptors = openDescriptors();
        test_support::StdoutCapture cap;
        const char* packet = recvData2(kPort, kGroup, 0);
        const std::string out = cap.take();
        EXPECT_EQ(packet, nullptr);
        EXPECT_EQ(out, expected);  // no set-up failure line
        EXPECT_EQ(openDescriptors(), descriptors);  // its socket closed
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!test_support::requireOnlyLoopback("tickora_net_tests", "ctest -R net_live")) return 1;
    signal(SIGALRM, onAlarm);
    return RUN_ALL_TESTS();
}
