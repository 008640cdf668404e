/*
 * Implements the frame reader and the fragment reassembly declared in its header. readFrame first
 * finds where the IPv4 packet starts for the link type (ipv4Start), then reads the IPv4 and UDP
 * headers (udpOverIpv4), checking each length against the bytes captured; a frame that ends up
 * neither Datagram nor Fragment has its datagram and IP view cleared. Reassembly::add takes a
 * Fragment's IPv4 packet, keys the pending datagram by source, destination and IP identification,
 * marks each 8-byte unit that arrives, and hands back the datagram once every unit up to the last
 * fragment's end is in. Entries that wait too long or too many at once are dropped through expire
 * and giveUpOldest and counted in incomplete_.
 */
#include "feed/link_frames.h"

#include <pcap/dlt.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace tk::feed {

// Where a name is missing from older headers, the registered number stands.
static_assert(kLinkEthernet == DLT_EN10MB && kLinkRaw == DLT_RAW &&
              kLinkCooked == DLT_LINUX_SLL);
#ifdef DLT_IPV4
static_assert(kLinkIpv4 == DLT_IPV4);
#endif
#ifdef DLT_LINUX_SLL2
static_assert(kLinkCooked2 == DLT_LINUX_SLL2);
#endif

namespace {

constexpr uint16_t kEtherVlan = 0x8100, kEtherQinQ = 0x88A8;
constexpr int kMostVlanTags = 2;

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t rd32(const uint8_t* p) { return uint32_t{rd16(p)} << 16 | rd16(p + 2); }

// Where the IPv4 packet starts in a frame of `caplen` bytes: Datagram with
// `at` set, NotUdp for another link type or network protocol, Truncated
// when the link header itself is cut.
FrameKind ipv4Start(int linkType, const uint8_t* f, size_t caplen, size_t& at) {
    switch (linkType) {
        case kLinkEthernet: {
            if (caplen < kEthernetHeader) return FrameKind::Truncated;
            size_t typeAt = 12;
            uint16_t type = rd16(f + typeAt);
            // Steps over up to two 802.1Q or 802.1ad tags, each moving the type field 4 bytes on:
            // one tag puts the type at 16 and IPv4 at 18. After two tags a further tag's type is
            // not IPv4, so the frame is NotUdp.
            for (int tags = 0; (type == kEtherVlan || type == kEtherQinQ) && tags < kMostVlanTags;
                 ++tags) {
                typeAt += 4;
                // The 14-byte check above covers only the first type field, so each tag's type
                // field needs its own bound.
                if (caplen < typeAt + 2) return FrameKind::Truncated;
                type = rd16(f + typeAt);
            }
            if (type != kEtherIpv4) return FrameKind::NotUdp;
            at = typeAt + 2;
            return FrameKind::Datagram;
        }
        case kLinkCooked:  // 16 bytes, protocol at 14
            if (caplen < 16) return FrameKind::Truncated;
            if (rd16(f + 14) != kEtherIpv4) return FrameKind::NotUdp;
            at = 16;
            return FrameKind::Datagram;
        case kLinkCooked2:  // 20 bytes, protocol at 0
            if (caplen < 20) return FrameKind::Truncated;
            if (rd16(f) != kEtherIpv4) return FrameKind::NotUdp;
            at = 20;
            return FrameKind::Datagram;
        // Raw IP has no link header; whether the packet is IPv4 at all is left to the version
        // check in udpOverIpv4.
        case kLinkRaw:
        case kLinkIpv4:
            at = 0;
            return FrameKind::Datagram;
        default:
            return FrameKind::NotUdp;
    }
}

// Reads IPv4 and UDP from `ip` (`n` bytes captured) into `r`.
FrameKind udpOverIpv4(const uint8_t* ip, size_t n, LinkFrame& r) {
    if (n < 1) return FrameKind::Truncated;
    // The version is checked before the length, so a short non-IPv4 packet reads as NotUdp rather
    // than Truncated.
    if (ip[0] >> 4 != 4) return FrameKind::NotUdp;
    if (n < kIpv4Header) return FrameKind::Truncated;
    // The header length field counts 32-bit words: a first byte of 0x45 gives 20 bytes.
    const size_t headerLength = size_t{ip[0] & 0x0Fu} * 4;
    const size_t total = rd16(ip + 2);
    if (headerLength < kIpv4Header || total < headerLength) return FrameKind::Truncated;
    UdpDatagram& d = r.datagram;
    // Addresses and the IP view are filled before the fragment test so that a Fragment carries
    // them for reassembly.
    d.source = rd32(ip + 12);
    d.destination = rd32(ip + 16);
    r.ip = ip;
    r.ipSize = n;
    // A fragment (more to come, or not the first) holds no whole datagram.
    if ((rd16(ip + 6) & 0x3FFF) != 0)
        return ip[9] == kProtoUdp ? FrameKind::Fragment : FrameKind::NotUdp;
    if (ip[9] != kProtoUdp) return FrameKind::NotUdp;
    // A fragment returns above before this test; Reassembly::add checks its total length against
    // the captured bytes itself.
    if (total > n) return FrameKind::Truncated;
    const uint8_t* udp = ip + headerLength;
    const size_t room = total - headerLength;
    if (room < kUdpHeader) return FrameKind::Truncated;
    const size_t udpLength = rd16(udp + 4);
    // The payload size comes from the UDP length, bounded by the IP total, so bytes captured past
    // the IP total (such as link padding) are never part of the payload.
    if (udpLength < kUdpHeader || udpLength > room) return FrameKind::Truncated;
    d.sourcePort = rd16(udp);
    d.destinationPort = rd16(udp + 2);
    d.payload = udp + kUdpHeader;
    d.size = udpLength - kUdpHeader;
    return FrameKind::Datagram;
}

}  // namespace

bool readsLinkType(int linkType) {
    return linkType == kLinkEthernet || linkType == kLinkRaw || linkType == kLinkCooked ||
           linkType == kLinkIpv4 || linkType == kLinkCooked2;
}

LinkFrame readFrame(int linkType, const uint8_t* frame, size_t caplen) {
    LinkFrame r;
    size_t at = 0;
    r.kind = ipv4Start(linkType, frame, caplen, at);
    // `caplen - at` cannot wrap: ipv4Start returns Datagram only after checking that caplen
    // reaches `at`, or with `at` at 0.
    if (r.kind == FrameKind::Datagram) r.kind = udpOverIpv4(frame + at, caplen - at, r);
    // A rejected frame keeps no pointer into its bytes.
    if (r.kind != FrameKind::Datagram && r.kind != FrameKind::Fragment) {
        r.datagram = {};
        r.ip = nullptr;
        r.ipSize = 0;
    }
    return r;
}

bool Reassembly::Key::operator<(const Key& o) const {
    // Orders by source, then destination, then identification, as the map's key requires.
    return std::tie(source, destination, id) < std::tie(o.source, o.destination, o.id);
}

bool Reassembly::add(int64_t seconds, const uint8_t* ip, size_t size, UdpDatagram& d) {
    if (size < kIpv4Header) return false;
    const size_t header = static_cast<size_t>(ip[0] & 0x0F) * 4;
    const size_t total = rd16(ip + 2);
    if (header < kIpv4Header || total < header || total > size || ip[9] != kProtoUdp)
        return false;
    const uint16_t flags = rd16(ip + 6);
    // The low 13 bits give the offset in 8-byte units and bit 0x2000 means more fragments follow:
    // flags 0x2003 give offset 24 with more to come.
    const size_t offset = static_cast<size_t>(flags & 0x1FFF) * 8;
    const bool more = (flags & 0x2000) != 0;
    const size_t length = total - header;
    // Every fragment but the last must be a whole number of 8-byte units so the per-unit flags
    // stay exact, and nothing may reach past the 65535-byte buffer.
    if (offset + length > kMax || (more && length % 8 != 0)) return false;
    // Expiring first means a stale entry under the same key is dropped and this fragment starts a
    // new one.
    expire(seconds);
    const Key key{rd32(ip + 12), rd32(ip + 16), rd16(ip + 4)};
    Pending& p = pending_[key];
    // A new entry gets the full 65535 bytes and one flag per 8 bytes (8192 flags).
    if (p.bytes.empty()) {
        p.first = seconds;
        p.bytes.resize(kMax);
        p.have.assign(kMax / 8 + 1, false);
    }
    std::memcpy(p.bytes.data() + offset, ip + header, length);
    // Marks the units covered, rounding up: offset 0 and length 1480 mark units 0 to 184.
    for (size_t u = offset / 8; u < (offset + length + 7) / 8; ++u) p.have[u] = true;
    if (!more) p.end = offset + length;
    // Still incomplete until the last fragment has set `end` and every unit below it is in; a
    // repeated fragment simply overwrites its bytes.
    if (p.end == 0 ||
        !std::all_of(p.have.begin(), p.have.begin() + (p.end + 7) / 8, [](bool b) { return b; })) {
        if (pending_.size() > kMostPending) giveUpOldest();
        return false;
    }
    // Whole: its bytes outlive its entry until the next call.
    done_.swap(p.bytes);
    const size_t end = p.end;
    pending_.erase(key);
    const uint8_t* udp = done_.data();
    const size_t udpLength = rd16(udp + 4);
    // The rebuilt bytes start with the UDP header, whose length must fit within the datagram's
    // `end`.
    if (end < kUdpHeader || udpLength < kUdpHeader || udpLength > end) return false;
    d.source = key.source;
    d.destination = key.destination;
    d.sourcePort = rd16(udp);
    d.destinationPort = rd16(udp + 2);
    d.payload = udp + kUdpHeader;
    d.size = udpLength - kUdpHeader;
    return true;
}

void Reassembly::expire(int64_t now) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        // An entry is given up when more than kSeconds have passed since its first fragment.
        if (now - it->second.first > kSeconds) {
            it = pending_.erase(it);
            ++incomplete_;
        } else {
            ++it;
        }
    }
}

void Reassembly::giveUpOldest() {
    // Oldest by the time of its first fragment, found by a linear scan of the map.
    auto oldest = std::min_element(pending_.begin(), pending_.end(), [](auto& a, auto& b) {
        return a.second.first < b.second.first;
    });
    pending_.erase(oldest);
    ++incomplete_;
}

}  // namespace tk::feed
