// Link frames read down to UDP: the one reader of the frames a capture file
// or the packet ring holds (Ethernet with up to two VLAN tags, Linux cooked
// v1 and v2, raw IPv4), through IPv4 to the UDP datagram, every length
// checked against the bytes captured; and datagrams that came in IP
// fragments put back together. The capture reader, the packet ring and
// (through the decoding library) Python all read frames here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace tk::feed {

// Link types as libpcap reports them (its DLT_ values; checked against its
// header where the reader is built). A file's LINKTYPE_RAW (101) is
// reported as kLinkRaw.
constexpr int kLinkEthernet = 1;
constexpr int kLinkRaw = 12;       // raw IP
constexpr int kLinkCooked = 113;   // Linux cooked v1
constexpr int kLinkIpv4 = 228;     // raw IPv4
constexpr int kLinkCooked2 = 276;  // Linux cooked v2

// Whether frames of this link type are read (else every one of them is
// NotUdp).
bool readsLinkType(int linkType);

// Header sizes and field values a frame maker shares with the reader.
constexpr size_t kEthernetHeader = 14, kIpv4Header = 20, kUdpHeader = 8;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint8_t kProtoUdp = 17;

// A frame's time: seconds since the epoch and microseconds.
struct Stamp {
    int64_t seconds;
    uint32_t micros;
};

// What a frame holds.
enum class FrameKind {
    Datagram,   // a whole UDP datagram over IPv4
    Fragment,   // a piece of a UDP datagram that came in IP fragments
    NotUdp,     // another link type or network protocol, not IPv4, not UDP
    Truncated,  // cut short by its capture length, or by its own lengths
};

// A UDP datagram over IPv4. Addresses in host order; the payload points
// into the bytes it was read from.
struct UdpDatagram {
    uint32_t source = 0, destination = 0;
    uint16_t sourcePort = 0, destinationPort = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

// A frame read.
struct LinkFrame {
    FrameKind kind = FrameKind::NotUdp;
    // A Datagram's whole; a Fragment's addresses only.
    UdpDatagram datagram;
    // The IPv4 packet, its bytes captured (Datagram and Fragment).
    const uint8_t* ip = nullptr;
    size_t ipSize = 0;
};

// Reads the `caplen` bytes captured of a frame of `linkType`. No byte at
// or beyond `caplen` is read.
LinkFrame readFrame(int linkType, const uint8_t* frame, size_t caplen);

// Datagrams that arrive in IP fragments, put back together. Each is kept by
// its source, destination and identification until all its bytes are in
// (the last fragment says how many) and given up when it is still short of
// some a while after its first fragment, as the kernel does, or when too
// many wait at once (the oldest first).
class Reassembly {
public:
    // Takes in a Fragment's IPv4 packet (`ip`, `size` bytes captured) at
    // `seconds`. True when it completes a well-formed datagram, which is
    // then in `d` (its payload valid until the next call).
    bool add(int64_t seconds, const uint8_t* ip, size_t size, UdpDatagram& d);
    // Datagrams given up so far and those still waiting for a fragment.
    uint64_t incomplete() const { return incomplete_ + pending_.size(); }

    static constexpr size_t kMostPending = 64;
    static constexpr int64_t kSeconds = 30;

private:
    static constexpr size_t kMax = 65535;

    struct Key {
        uint32_t source, destination;
        uint16_t id;
        bool operator<(const Key& o) const;
    };
    struct Pending {
        std::vector<uint8_t> bytes;
        std::vector<bool> have;  // per 8 bytes
        size_t end = 0;          // the datagram's length, once its last fragment is in
        int64_t first = 0;
    };

    void expire(int64_t now);
    void giveUpOldest();

    std::map<Key, Pending> pending_;
    std::vector<uint8_t> done_;  // the datagram completed last
    uint64_t incomplete_ = 0;
};

}  // namespace tk::feed
