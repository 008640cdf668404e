// The decoding library's live reader on loopback, in a private network
// namespace made by the test command: what is sent arrives decoded as
// tkd_decode_packet decodes each datagram alone, across small batches; the
// wait ends with the timeout; a burst into a small receive buffer is
// accounted for (received + dropped by the kernel = sent).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/golden_packets.h"
#include "support/only_loopback.h"
#include "support/encoder.h"
#include "tickora/tickora_decode.h"

namespace {

using test_support::Bytes;

constexpr const char* kGroup = "239.7.7.7";
constexpr int kPort = 34567;

class Sender {
public:
    Sender() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        const unsigned char loop = 1;
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(kPort);
        inet_pton(AF_INET, kGroup, &to_.sin_addr);
    }
    ~Sender() { close(fd_); }
    void send(const Bytes& b) {
        ASSERT_EQ(sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_),
                  static_cast<ssize_t>(b.size()));
    }

private:
    int fd_;
    sockaddr_in to_{};
};

struct Arrays {
    explicit Arrays(uint32_t n = 1)
        : mbp(n * TKD_PACKET_MAX_MBP), ticker(n * TKD_PACKET_MAX_TICKER),
          spot(n * TKD_PACKET_MAX_SPOT), messages(n * TKD_PACKET_MAX_MESSAGES), packets(64) {
        b = {mbp.data(), ticker.data(), spot.data(), messages.data(), packets.data(),
             static_cast<uint32_t>(mbp.size()), static_cast<uint32_t>(ticker.size()),
             static_cast<uint32_t>(spot.size()), static_cast<uint32_t>(messages.size()),
             static_cast<uint32_t>(packets.size()), 0, 0, 0, 0, 0};
    }
    std::vector<tkd_mbp> mbp;
    std::vector<tkd_ticker> ticker;
    std::vector<tkd_spot> spot;
    std::vector<tkd_message> messages;
    std::vector<tkd_packet> packets;
    tkd_batch b;
};

tkd_live* open(uint64_t rcvbuf = 0, int32_t layout = TKD_LAYOUT_AUTO) {
    const tkd_live_source source{kGroup, kPort};
    tkd_live_options o{&source, 1, layout, nullptr, rcvbuf};
    char error[256] = {};
    tkd_live* l = tkd_live_open(&o, error, sizeof error);
    EXPECT_NE(l, nullptr) << error;
    return l;
}

// The tokens of a batch's market-by-price records with their packet numbers.
std::vector<std::pair<uint64_t, int32_t>> tokens(const tkd_batch& b) {
    std::vector<std::pair<uint64_t, int32_t>> t;
    for (uint32_t i = 0; i < b.mbp_count; ++i) t.push_back({b.mbp[i].packet, b.mbp[i].token});
    return t;
}

TEST(Live, WhatIsSentArrivesDecodedAsEachDatagramAlone) {
    tkd_live* l = open(0, TKD_LAYOUT_FO);
    ASSERT_NE(l, nullptr);
    std::vector<Bytes> sent;
    for (const test_support::Packet& p : test_support::packets(false)) sent.push_back(p.bytes);
    for (const test_support::Packet& p : test_support::tickerPackets(false)) sent.push_back(p.bytes);
    Sender s;
    for (const Bytes& b : sent) s.send(b);

    // Each alone, numbered as the live reader numbers them.
    std::vector<std::pair<uint64_t, int32_t>> expected;
    std::vector<uint8_t> scratch(TKD_SCRATCH_BYTES);
    for (size_t i = 0; i < sent.size(); ++i) {
        Arrays a;
        tkd_decode_packet(sent[i].data(), static_cast<uint32_t>(sent[i].size()), TKD_LAYOUT_FO,
                          i + 1, 0, scratch.data(), &a.b, nullptr);
        for (auto& t : tokens(a.b)) expected.push_back(t);
    }
    // Batches with room for a few packets only.
    Arrays a;
    a.b.packet_capacity = 3;
    std::vector<std::pair<uint64_t, int32_t>> got;
    uint64_t packets = 0;
    for (int idle = 0; idle < 3 && packets < sent.size();) {
        const int32_t n = tkd_live_next(l, &a.b, 200);
        ASSERT_GE(n, 0);
        ASSERT_LE(a.b.packet_count, 3u);
        if (n == 0) ++idle;
        packets += static_cast<uint64_t>(n);
        for (auto& t : tokens(a.b)) got.push_back(t);
    }
    EXPECT_EQ(packets, sent.size());
    EXPECT_EQ(got, expected);
    tkd_live_status st;
    tkd_live_get_status(l, &st);
    EXPECT_EQ(st.datagrams, sent.size());
    EXPECT_EQ(st.dropped, 0u);
    EXPECT_EQ(st.layout, TKD_LAYOUT_FO);
    tkd_live_close(l);
}

TEST(Live, NothingArrivingEndsTheWaitWithTheTimeout) {
    tkd_live* l = open();
    ASSERT_NE(l, nullptr);
    Arrays a;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tkd_live_next(l, &a.b, 300), 0);
    EXPECT_EQ(tkd_live_next(l, &a.b, 0), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Bounds, not a speed: it waited and it came back.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(30));
    tkd_live_close(l);
}

TEST(Live, ABurstIsAccountedFor) {
    // A small receive buffer and a burst read only afterwards: what the
    // kernel could not keep, it counts.
    tkd_live* l = open(64 * 1024);
    ASSERT_NE(l, nullptr);
    const Bytes packet = test_support::packets(false)[0].bytes;
    constexpr uint64_t kSent = 20000;
    Sender s;
    for (uint64_t i = 0; i < kSent; ++i) s.send(packet);
    // Record arrays with room for fewer packets than the packets array:
    // datagrams taken from the socket wait in the reader, counted as
    // received and pending.
    Arrays a;
    std::vector<uint8_t> scratch(TKD_SCRATCH_BYTES);
    ASSERT_EQ(tkd_decode_packet(packet.data(), static_cast<uint32_t>(packet.size()),
                                TKD_LAYOUT_FO, 1, 0, scratch.data(), &a.b, nullptr),
              TKD_LAYOUT_FO);
    ASSERT_GT(a.b.mbp_count, 0u);
    a.b.mbp_capacity = 5 * a.b.mbp_count;  // five packets a batch
    a.b.packet_capacity = 64;
    uint64_t received = 0;
    tkd_live_status st;
    bool pending = false;
    while (tkd_live_next(l, &a.b, 200) > 0) {
        received += a.b.packet_count;
        tkd_live_get_status(l, &st);
        EXPECT_EQ(st.datagrams, received + st.pending);
        pending |= st.pending > 0;
    }
    EXPECT_TRUE(pending);
    tkd_live_get_status(l, &st);
    EXPECT_EQ(st.pending, 0u);
    EXPECT_EQ(st.datagrams, received);
    EXPECT_EQ(received + st.dropped, kSent);
    EXPECT_GT(st.dropped, 0u);
    tkd_live_close(l);
}

TEST(Live, BadOptionsAreToldWithWhatIsWrong) {
    char error[256];
    const struct {
        tkd_live_source source;
        const char* message;
    } cases[] = {
        {{"239.1.2", kPort}, "not an IPv4 address: 239.1.2"},
        {{kGroup, 0}, "239.7.7.7: not a UDP port: 0"},
        {{kGroup, 70000}, "239.7.7.7: not a UDP port: 70000"},
    };
    for (const auto& c : cases) {
        tkd_live_options o{&c.source, 1, TKD_LAYOUT_FO, nullptr, 0};
        EXPECT_EQ(tkd_live_open(&o, error, sizeof error), nullptr);
        EXPECT_STREQ(error, c.message);
    }
    tkd_live_options none{nullptr, 0, TKD_LAYOUT_FO, nullptr, 0};
    EXPECT_EQ(tkd_live_open(&none, error, sizeof error), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (!test_support::requireOnlyLoopback("tickora_decode_live_tests", "the test command")) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
