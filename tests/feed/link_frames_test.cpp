// The link-frame reader: a table of frames of every link type it reads,
// each laid in an area exactly its captured length and fenced by a page no
// one may touch, so that a byte read past the capture stops the test; and
// datagrams put back together from IP fragments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "feed/link_frames.h"
#include "support/library.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tk::feed::FrameKind;
using tk::feed::LinkFrame;

constexpr uint32_t kSource = 0xC0000201;       // 192.0.2.1
constexpr uint32_t kDestination = 0xEF010203;  // 239.1.2.3
constexpr uint16_t kSourcePort = 5000, kDestinationPort = 62625;

void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v >> 16));
    put16(b, at + 2, static_cast<uint16_t>(v));
}

Bytes payloadOf(size_t n) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

// The parts of an IPv4 packet a case changes.
struct Ip {
    uint8_t protocol = 17;
    uint16_t fragment = 0x4000;  // don't fragment
    uint16_t id = 0;
    int udpLengthOff = 0;         // UDP length this far off the IP one
    uint8_t versionAndLength = 0x45;
};

// An IPv4 packet carrying `payload` in UDP, with 4 option bytes when the
// header length says 24.
Bytes ipPacket(const Bytes& payload, const Ip& o = {}) {
    const size_t header = size_t{o.versionAndLength & 0x0Fu} * 4 < 20
                              ? 20
                              : size_t{o.versionAndLength & 0x0Fu} * 4;
    Bytes b(header + 8 + payload.size());
    b[0] = o.versionAndLength;
    put16(b, 2, static_cast<uint16_t>(b.size()));
    put16(b, 4, o.id);
    put16(b, 6, o.fragment);
    b[8] = 1;
    b[9] = o.protocol;
    put32(b, 12, kSource);
    put32(b, 16, kDestination);
    put16(b, header, kSourcePort);
    put16(b, header + 2, kDestinationPort);
    put16(b, header + 4, static_cast<uint16_t>(8 + payload.size() + o.udpLengthOff));
    std::memcpy(b.data() + header + 8, payload.data(), payload.size());
    return b;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kEthernet = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03, 0x02, 0, 0, 0, 0, 1, 0x08, 0x00};
const Bytes kVlan = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03, 0x02, 0, 0, 0, 0, 1,
                     0x81, 0x00, 0x00, 0x07, 0x08, 0x00};
const Bytes kQinQ = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03, 0x02, 0,    0,    0, 0, 1,
                     0x88, 0xA8, 0x00, 0x05, 0x81, 0x00, 0x00, 0x07, 0x08, 0x00};
const Bytes kThreeTags = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03, 0x02, 0,    0,    0,    0,    1,
                          0x81, 0x00, 0x00, 0x01, 0x81, 0x00, 0x00, 0x02, 0x81, 0x00, 0x00, 0x03,
                          0x08, 0x00};
const Bytes kCooked = {0, 0, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0, 0x08, 0x00};
const Bytes kCooked2 = {0x08, 0x00, 0, 0, 0, 0, 0, 2, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0};
const Bytes kIpv6Ethernet = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03, 0x02, 0, 0, 0, 0, 1, 0x86, 0xDD};

struct Case {
    std::string name;
    int linkType;
    Bytes frame;
    size_t caplen;  // of frame.size(); SIZE_MAX: all of it
    FrameKind kind;
    size_t payloadAt = 0;  // where a Datagram's payload starts in the frame
    size_t payloadSize = 0;
};

std::vector<Case> cases() {
    using tk::feed::kLinkCooked;
    using tk::feed::kLinkCooked2;
    using tk::feed::kLinkEthernet;
    using tk::feed::kLinkIpv4;
    using tk::feed::kLinkRaw;
    const Bytes p = payloadOf(37);
    const Bytes ip = ipPacket(p);
    const size_t all = SIZE_MAX;
    Ip tcp;
    tcp.protocol = 6;
    Ip first;
    first.fragment = 0x2000;
    Ip later;
    later.fragment = 0x0010;
    Ip tcpFragment = later;
    tcpFragment.protocol = 6;
    Ip longUdp;
    longUdp.udpLengthOff = 4;
    Ip shortUdp;
    shortUdp.udpLengthOff = -(8 + 37 - 5);  // a UDP length of 5
    Ip options;
    options.versionAndLength = 0x46;
    Ip shortHeader;
    shortHeader.versionAndLength = 0x44;
    Ip version6;
    version6.versionAndLength = 0x65;
    // A two-byte payload in a minimum-size Ethernet frame, padded to 60.
    Bytes padded = cat(kEthernet, ipPacket(payloadOf(2)));
    padded.resize(60, 0xEE);
    return {
        {"ethernet", kLinkEthernet, cat(kEthernet, ip), all, FrameKind::Datagram, 14 + 28, 37},
        {"one VLAN tag", kLinkEthernet, cat(kVlan, ip), all, FrameKind::Datagram, 18 + 28, 37},
        {"two tags (QinQ)", kLinkEthernet, cat(kQinQ, ip), all, FrameKind::Datagram, 22 + 28, 37},
        {"three tags", kLinkEthernet, cat(kThreeTags, ip), all, FrameKind::NotUdp},
        {"ethernet padded to 60 bytes", kLinkEthernet, padded, all, FrameKind::Datagram, 42, 2},
        {"Linux cooked v1", kLinkCooked, cat(kCooked, ip), all, FrameKind::Datagram, 16 + 28, 37},
        {"Linux cooked v2", kLinkCooked2, cat(kCooked2, ip), all, FrameKind::Datagram, 20 + 28, 37},
        {"raw IP", kLinkRaw, ip, all, FrameKind::Datagram, 28, 37},
        {"raw IPv4", kLinkIpv4, ip, all, FrameKind::Datagram, 28, 37},
        {"IP options", kLinkRaw, ipPacket(p, options), all, FrameKind::Datagram, 32, 37},
        {"UDP length shorter than IP's", kLinkRaw, ipPacket(p, shortUdp), all,
         FrameKind::Truncated},
        {"UDP length longer than IP's", kLinkEthernet, cat(kEthernet, ipPacket(p, longUdp)), all,
         FrameKind::Truncated},
        {"TCP", kLinkEthernet, cat(kEthernet, ipPacket(p, tcp)), all, FrameKind::NotUdp},
        {"IPv6", kLinkEthernet, cat(kIpv6Ethernet, ip), all, FrameKind::NotUdp},
        {"IP version 6 in raw IP", kLinkRaw, ipPacket(p, version6), all, FrameKind::NotUdp},
        {"a first fragment", kLinkEthernet, cat(kEthernet, ipPacket(p, first)), all,
         FrameKind::Fragment},
        {"a later fragment", kLinkCooked, cat(kCooked, ipPacket(p, later)), all,
         FrameKind::Fragment},
        {"a TCP fragment", kLinkEthernet, cat(kEthernet, ipPacket(p, tcpFragment)), all,
         FrameKind::NotUdp},
        {"cut by its capture length", kLinkEthernet, cat(kEthernet, ip), 60, FrameKind::Truncated},
        {"cut inside the UDP header", kLinkRaw, ip, 24, FrameKind::Truncated},
        {"cut inside the IP header", kLinkRaw, ip, 19, FrameKind::Truncated},
        {"IP header length below 20", kLinkRaw, ipPacket(p, shortHeader), all,
         FrameKind::Truncated},
        {"empty raw frame", kLinkRaw, {}, all, FrameKind::Truncated},
        {"ethernet header cut", kLinkEthernet, cat(kEthernet, ip), 13, FrameKind::Truncated},
        {"VLAN tag cut", kLinkEthernet, cat(kVlan, ip), 17, FrameKind::Truncated},
        {"Linux cooked v1 header cut", kLinkCooked, cat(kCooked, ip), 15, FrameKind::Truncated},
        {"Linux cooked v2 header cut", kLinkCooked2, cat(kCooked2, ip), 19, FrameKind::Truncated},
        {"a link type not read", 105, cat(kEthernet, ip), all, FrameKind::NotUdp},
    };
}

TEST(LinkFrames, EachFrameIsReadWithinItsCaptureOrSaidWhyNot) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const size_t caplen = c.caplen == SIZE_MAX ? c.frame.size() : c.caplen;
        // Exactly the captured bytes, the fence right behind them.
        test_support::FencedArea area(caplen ? caplen : 1, 0xA5);
        uint8_t* frame = area.data() + (caplen ? 0 : 1);
        if (caplen) std::memcpy(frame, c.frame.data(), caplen);
        const LinkFrame f = tk::feed::readFrame(c.linkType, frame, caplen);
        ASSERT_EQ(static_cast<int>(f.kind), static_cast<int>(c.kind));
        if (c.kind == FrameKind::Datagram || c.kind == FrameKind::Fragment) {
            EXPECT_EQ(f.datagram.source, kSource);
            EXPECT_EQ(f.datagram.destination, kDestination);
            EXPECT_GE(f.ip, frame);
            EXPECT_EQ(f.ip + f.ipSize, frame + caplen);
        }
        if (c.kind != FrameKind::Datagram) continue;
        EXPECT_EQ(f.datagram.sourcePort, kSourcePort);
        EXPECT_EQ(f.datagram.destinationPort, kDestinationPort);
        ASSERT_EQ(f.datagram.payload, frame + c.payloadAt);
        EXPECT_EQ(Bytes(f.datagram.payload, f.datagram.payload + f.datagram.size),
                  payloadOf(c.payloadSize));
    }
}

TEST(LinkFrames, TheLinkTypesReadAreTheOnesTheReaderKnows) {
    for (int type : {tk::feed::kLinkEthernet, tk::feed::kLinkRaw, tk::feed::kLinkCooked,
                     tk::feed::kLinkIpv4, tk::feed::kLinkCooked2})
        EXPECT_TRUE(tk::feed::readsLinkType(type)) << type;
    for (int type : {0, 101, 105, 127, 228 + 1}) EXPECT_FALSE(tk::feed::readsLinkType(type)) << type;
}

// ---- IP fragments put back together -------------------------------------

// The fragments of a UDP datagram carrying `payload`: the UDP header and
// payload cut into pieces of `piece` bytes (a multiple of 8), each in an
// IPv4 packet of identification `id`.
std::vector<Bytes> fragments(const Bytes& payload, size_t piece, uint16_t id) {
    const Bytes whole = ipPacket(payload);
    const Bytes udp(whole.begin() + 20, whole.end());
    std::vector<Bytes> out;
    for (size_t at = 0; at < udp.size(); at += piece) {
        const size_t n = std::min(piece, udp.size() - at);
        Bytes f(whole.begin(), whole.begin() + 20);
        f.insert(f.end(), udp.begin() + at, udp.begin() + at + n);
        put16(f, 2, static_cast<uint16_t>(f.size()));
        put16(f, 4, id);
        const bool more = at + n < udp.size();
        put16(f, 6, static_cast<uint16_t>((more ? 0x2000 : 0) | (at / 8)));
        out.push_back(f);
    }
    return out;
}

struct Added {
    bool whole;
    Bytes payload;
};

Added add(tk::feed::Reassembly& r, int64_t seconds, const Bytes& fragment) {
    // Read as the ring reads it, from a frame exactly its size.
    test_support::FencedArea area(fragment.size());
    std::memcpy(area.data(), fragment.data(), fragment.size());
    const LinkFrame f = tk::feed::readFrame(tk::feed::kLinkRaw, area.data(), fragment.size());
    EXPECT_EQ(static_cast<int>(f.kind), static_cast<int>(FrameKind::Fragment));
    tk::feed::UdpDatagram d;
    if (!r.add(seconds, f.ip, f.ipSize, d)) return {false, {}};
    EXPECT_EQ(d.source, kSource);
    EXPECT_EQ(d.destination, kDestination);
    EXPECT_EQ(d.sourcePort, kSourcePort);
    EXPECT_EQ(d.destinationPort, kDestinationPort);
    return {true, Bytes(d.payload, d.payload + d.size)};
}

TEST(LinkFrames, FragmentsInAnyOrderMakeTheirDatagramWhole) {
    const Bytes a = payloadOf(3000), b = payloadOf(1001);
    const std::vector<Bytes> fa = fragments(a, 1480, 7), fb = fragments(b, 512, 8);
    ASSERT_EQ(fa.size(), 3u);
    ASSERT_EQ(fb.size(), 2u);
    tk::feed::Reassembly r;
    // Interleaved, the last first; a fragment given twice changes nothing.
    EXPECT_FALSE(add(r, 100, fa[2]).whole);
    EXPECT_FALSE(add(r, 100, fb[1]).whole);
    EXPECT_FALSE(add(r, 100, fa[0]).whole);
    EXPECT_FALSE(add(r, 100, fa[0]).whole);
    const Added gotB = add(r, 101, fb[0]);
    ASSERT_TRUE(gotB.whole);
    EXPECT_EQ(gotB.payload, b);
    const Added gotA = add(r, 101, fa[1]);
    ASSERT_TRUE(gotA.whole);
    EXPECT_EQ(gotA.payload, a);
    EXPECT_EQ(r.incomplete(), 0u);
}

TEST(LinkFrames, DatagramsShortOfAFragmentAreGivenUpAndCounted) {
    tk::feed::Reassembly r;
    const Bytes a = payloadOf(2000);
    const std::vector<Bytes> fa = fragments(a, 1480, 1);
    EXPECT_FALSE(add(r, 100, fa[0]).whole);
    EXPECT_EQ(r.incomplete(), 1u);  // waiting
    // Given up once older than the wait allows; its last fragment then
    // starts a datagram of its own, which never completes either.
    EXPECT_FALSE(add(r, 100 + tk::feed::Reassembly::kSeconds + 1, fa[1]).whole);
    EXPECT_EQ(r.incomplete(), 2u);
    // More waiting at once than allowed: the oldest are given up, and the
    // count of given up and waiting together goes on rising by one a
    // datagram.
    tk::feed::Reassembly many;
    const size_t n = tk::feed::Reassembly::kMostPending + 5;
    for (size_t i = 0; i < n; ++i)
        EXPECT_FALSE(add(many, 200 + static_cast<int64_t>(i) / 10,
                         fragments(a, 1480, static_cast<uint16_t>(i))[0])
                         .whole);
    EXPECT_EQ(many.incomplete(), n);
    // A middle fragment whose length is no multiple of 8 is no fragment.
    Bytes odd = fragments(a, 1480, 9)[0];
    odd.pop_back();
    put16(odd, 2, static_cast<uint16_t>(odd.size()));
    tk::feed::Reassembly none;
    EXPECT_FALSE(add(none, 300, odd).whole);
    EXPECT_EQ(none.incomplete(), 0u);
}

}  // namespace
