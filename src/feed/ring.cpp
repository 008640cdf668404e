#include "feed/ring.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tk::feed {
namespace {

constexpr uint16_t kEtherIpv4 = 0x0800, kEtherVlan = 0x8100, kEtherQinQ = 0x88A8;
constexpr size_t kEther = 14, kIpMin = 20, kUdpHeader = 8;
constexpr uint8_t kProtoUdp = 17;
// Room for a whole 64 KiB datagram with its headers: nothing is cut.
constexpr int kSnapLength = 262144;
// A block of the ring is handed over once full, or after this long.
constexpr int kBlockTimeoutMs = 100;

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t rd32(const uint8_t* p) { return uint32_t{rd16(p)} << 16 | rd16(p + 2); }

pcap_t* handle(void* p) { return static_cast<pcap_t*>(p); }

// The name of the interface holding `address` (host order); empty when
// none does.
std::string interfaceHolding(uint32_t address) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return "";
    std::string name;
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (ntohl(in->sin_addr.s_addr) == address) {
            name = a->ifa_name;
            break;
        }
    }
    freeifaddrs(all);
    return name;
}

// The local address the kernel sends to `group` from, which names the
// interface it routes the group to; 0 when there is no route.
uint32_t routedFrom(uint32_t group, uint16_t port) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(group);
    a.sin_port = htons(port);
    socklen_t length = sizeof a;
    uint32_t local = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        local = ntohl(a.sin_addr.s_addr);
    close(s);
    return local;
}

std::string dotted(uint32_t address) { return addressText(address); }

// The interface of the main routing table's most specific route to
// `address` (/proc/net/route: addresses and masks in hexadecimal, in
// network order); empty when none. For a route with no source address of
// its own, such as loopback's to the multicast groups, where the kernel
// names no local address.
std::string routeTableInterface(uint32_t address) {
    std::FILE* f = std::fopen("/proc/net/route", "re");
    if (!f) return "";
    std::string best;
    int bestLength = -1;
    unsigned bestMetric = 0;
    char line[512];
    bool heading = true;
    while (std::fgets(line, sizeof line, f)) {
        if (heading) {
            heading = false;
            continue;
        }
        char name[64];
        unsigned destination = 0, gateway = 0, flags = 0, refs = 0, use = 0, metric = 0,
                 mask = 0;
        if (std::sscanf(line, "%63s %x %x %x %u %u %u %x", name, &destination, &gateway, &flags,
                        &refs, &use, &metric, &mask) != 8 ||
            !(flags & 1))  // up
            continue;
        const uint32_t m = ntohl(mask);
        if ((address & m) != ntohl(destination)) continue;
        const int length = __builtin_popcount(m);
        if (length > bestLength || (length == bestLength && metric < bestMetric)) {
            best = name;
            bestLength = length;
            bestMetric = metric;
        }
    }
    std::fclose(f);
    return best;
}

}  // namespace

bool arrivalInterface(const std::vector<Source>& groups, uint32_t interfaceAddress,
                      std::string& name, std::string& why) {
    name.clear();
    if (interfaceAddress != 0) {
        name = interfaceHolding(interfaceAddress);
        if (name.empty()) why = "no interface here holds " + dotted(interfaceAddress);
        return !name.empty();
    }
    for (const Source& g : groups) {
        const uint32_t local = routedFrom(g.group, g.port);
        std::string here = local ? interfaceHolding(local) : "";
        if (here.empty()) here = routeTableInterface(g.group);
        if (here.empty()) {
            why = "no route to " + dotted(g.group);
            return false;
        }
        if (!name.empty() && here != name) {
            why = "the groups are routed to different interfaces (" + name + ", " + here + ")";
            return false;
        }
        name = here;
    }
    return !name.empty();
}

// Datagrams of the groups that arrive in IP fragments, put back together.
// Each is kept by its source, destination and identification until all its
// bytes are in (the last fragment says how many) and dropped when it is
// still short of some a while after its first fragment, as the kernel does.
class Reassembly {
public:
    explicit Reassembly(const std::vector<Source>& groups) : groups_(groups) {}

    // `ip`: a fragment's IPv4 packet, `size` bytes of it captured.
    void add(Stamp time, const uint8_t* ip, size_t size, RingSink& sink) {
        const size_t header = static_cast<size_t>(ip[0] & 0x0F) * 4;
        const size_t total = rd16(ip + 2);
        if (header < kIpMin || total < header || total > size || ip[9] != kProtoUdp) return;
        const uint16_t flags = rd16(ip + 6);
        const size_t offset = static_cast<size_t>(flags & 0x1FFF) * 8;
        const bool more = (flags & 0x2000) != 0;
        const size_t length = total - header;
        if (offset + length > kMax || (more && length % 8 != 0)) return;
        expire(time);
        const Key key{rd32(ip + 12), rd32(ip + 16), rd16(ip + 4)};
        Pending& p = pending_[key];
        if (p.bytes.empty()) {
            p.first = time.seconds;
            p.bytes.resize(kMax);
            p.have.assign(kMax / 8 + 1, false);
        }
        std::memcpy(p.bytes.data() + offset, ip + header, length);
        for (size_t u = offset / 8; u < (offset + length + 7) / 8; ++u) p.have[u] = true;
        if (!more) p.end = offset + length;
        if (p.end == 0 || !std::all_of(p.have.begin(), p.have.begin() + (p.end + 7) / 8,
                                       [](bool b) { return b; })) {
            if (pending_.size() > kMostPending) giveUpOldest();
            return;
        }
        const uint8_t* udp = p.bytes.data();
        const size_t udpLength = rd16(udp + 4);
        const uint16_t port = rd16(udp + 2);
        const bool wanted = std::any_of(groups_.begin(), groups_.end(), [&](const Source& g) {
            return g.group == key.destination && g.port == port;
        });
        if (p.end >= kUdpHeader && udpLength >= kUdpHeader && udpLength <= p.end && wanted)
            sink.datagram(time, key.source, key.destination, rd16(udp), port, udp + kUdpHeader,
                          udpLength - kUdpHeader);
        pending_.erase(key);
    }
    uint64_t incomplete() const { return incomplete_ + pending_.size(); }

private:
    static constexpr size_t kMax = 65535;
    static constexpr size_t kMostPending = 64;
    static constexpr int64_t kSeconds = 30;

    struct Key {
        uint32_t source, destination;
        uint16_t id;
        bool operator<(const Key& o) const {
            return std::tie(source, destination, id) < std::tie(o.source, o.destination, o.id);
        }
    };
    struct Pending {
        std::vector<uint8_t> bytes;
        std::vector<bool> have;  // per 8 bytes
        size_t end = 0;          // the datagram's length, once its last fragment is in
        int64_t first = 0;
    };

    void expire(Stamp now) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (now.seconds - it->second.first > kSeconds) {
                it = pending_.erase(it);
                ++incomplete_;
            } else {
                ++it;
            }
        }
    }
    void giveUpOldest() {
        auto oldest = std::min_element(pending_.begin(), pending_.end(), [](auto& a, auto& b) {
            return a.second.first < b.second.first;
        });
        pending_.erase(oldest);
        ++incomplete_;
    }

    std::vector<Source> groups_;
    std::map<Key, Pending> pending_;
    uint64_t incomplete_ = 0;
};

PacketRing::PacketRing() = default;

PacketRing::~PacketRing() {
    for (int fd : joins_) close(fd);
    if (pcap_) pcap_close(handle(pcap_));
}

bool PacketRing::open(const std::string& device, const std::vector<Source>& groups,
                      uint32_t interfaceAddress, uint64_t bufferBytes, std::string& error,
                      bool& notPermitted) {
    notPermitted = false;
    char message[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(device.c_str(), message);
    if (!p) {
        error = device + ": " + message;
        return false;
    }
    pcap_ = p;
    groups_ = groups;
    reassembly_ = std::make_unique<Reassembly>(groups);
    // Not immediate: the kernel hands over whole blocks of frames, one
    // wake-up for many datagrams.
    pcap_set_snaplen(p, kSnapLength);
    pcap_set_buffer_size(p, static_cast<int>(std::min<uint64_t>(bufferBytes, INT32_MAX)));
    pcap_set_timeout(p, kBlockTimeoutMs);
    const int activated = pcap_activate(p);
    if (activated < 0) {
        notPermitted = activated == PCAP_ERROR_PERM_DENIED;
        const char* why = pcap_geterr(p);
        error = "cannot capture on " + device + ": " +
                (why && *why ? std::string(why) : std::string(pcap_statustostr(activated)));
        return false;
    }
    if (pcap_datalink(p) != DLT_EN10MB) {
        error = device + " is not an Ethernet interface (link type " +
                std::to_string(pcap_datalink(p)) + ")";
        return false;
    }
    // Arriving frames only: a loopback capture sees each datagram go out
    // and come in.
    if (pcap_setdirection(p, PCAP_D_IN) != 0) {
        error = "cannot capture on " + device + " arriving frames only: " + pcap_geterr(p);
        return false;
    }
    // The groups' datagrams, and every fragment to the groups (only the
    // first of a datagram's fragments carries its port), arriving: the
    // kernel then spares the ring the copies going out (and counts no drop
    // of theirs). The filter is handed to the kernel here rather than
    // through libpcap, which would run it once more over the frames already
    // in the ring, where its own interpreter cannot tell the direction and
    // would pass none; those few frames are checked in onFrame.
    std::string wanted;
    for (const Source& g : groups) {
        if (!wanted.empty()) wanted += " or ";
        wanted += "(dst host " + dotted(g.group) + " and (udp dst port " +
                  std::to_string(g.port) + " or (ip[9] = 17 and ip[6:2] & 0x3fff != 0)))";
    }
    bpf_program program{};
    const std::string filter = "inbound and ip and (" + wanted + ")";
    if (pcap_compile(p, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
        error = "cannot compile the capture's filter: " + std::string(pcap_geterr(p));
        return false;
    }
    // libpcap's instructions are the kernel's (code, jt, jf, k).
    static_assert(sizeof(bpf_insn) == sizeof(sock_filter));
    sock_fprog kernelProgram{static_cast<unsigned short>(program.bf_len),
                             reinterpret_cast<sock_filter*>(program.bf_insns)};
    const int filtered = setsockopt(pcap_fileno(p), SOL_SOCKET, SO_ATTACH_FILTER, &kernelProgram,
                                    sizeof kernelProgram);
    pcap_freecode(&program);
    if (filtered != 0) {
        error = "cannot set the capture's filter on " + device + ": " + std::strerror(errno);
        return false;
    }
    if (pcap_setnonblock(p, 1, message) != 0) {
        error = "cannot capture on " + device + " without blocking: " + message;
        return false;
    }
    fd_ = pcap_get_selectable_fd(p);
    if (fd_ < 0) {
        error = "the capture on " + device + " has no descriptor to wait on";
        return false;
    }
    pcap_stat stats{};
    if (pcap_stats(p, &stats) == 0) lastDrops_ = stats.ps_drop;

    // Joined on sockets bound to the group and an ephemeral port: the
    // network delivers the group, the kernel finds no socket for its port
    // and counts each datagram as ignored multicast, queueing none.
    for (const Source& g : groups) {
        const std::string where = dotted(g.group) + ":" + std::to_string(g.port);
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (s < 0) {
            error = "cannot make a socket for " + where + ": " + std::strerror(errno);
            return false;
        }
        joins_.push_back(s);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(g.group);
        ip_mreq join{};
        join.imr_multiaddr.s_addr = htonl(g.group);
        join.imr_interface.s_addr = htonl(interfaceAddress);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            error = "cannot bind to " + dotted(g.group) + ": " + std::strerror(errno);
            return false;
        }
        if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
            error = "cannot join " + where + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void PacketRing::onFrame(unsigned char* user, const pcap_pkthdr* h, const unsigned char* d) {
    PacketRing& ring = *reinterpret_cast<PacketRing*>(user);
    ++ring.taken_;
    const Stamp time{h->ts.tv_sec, static_cast<uint32_t>(h->ts.tv_usec)};
    // The filter let through IPv4 to the groups only; fragments aside, each
    // frame goes out as it came, with the VLAN tags libpcap puts back
    // (which the kernel had taken off before the filter).
    size_t at = kEther;
    while (at + 4 <= h->caplen &&
           (rd16(d + at - 2) == kEtherVlan || rd16(d + at - 2) == kEtherQinQ))
        at += 4;
    if (h->caplen < at + kIpMin || rd16(d + at - 2) != kEtherIpv4) return;
    const uint8_t* ip = d + at;
    if (!ring.wanted(ip, h->caplen - at)) return;  // in the ring before the filter
    if ((rd16(ip + 6) & 0x3FFF) != 0) {
        ring.reassembly_->add(time, ip, h->caplen - at, *ring.sink_);
        return;
    }
    const size_t header = static_cast<size_t>(ip[0] & 0x0F) * 4;
    const size_t total = rd16(ip + 2);
    const size_t payload = total >= header + kUdpHeader ? total - header - kUdpHeader : 0;
    ring.sink_->frame(time, d, h->caplen, h->len, payload);
}

bool PacketRing::wanted(const uint8_t* ip, size_t size) const {
    const size_t header = static_cast<size_t>(ip[0] & 0x0F) * 4;
    if (ip[9] != kProtoUdp || header < kIpMin) return false;
    const uint32_t destination = rd32(ip + 16);
    const bool fragment = (rd16(ip + 6) & 0x1FFF) != 0;
    for (const Source& g : groups_)
        if (g.group == destination &&
            (fragment || (size >= header + kUdpHeader && rd16(ip + header + 2) == g.port)))
            return true;
    return false;
}

int PacketRing::dispatch(RingSink& sink, int most) {
    sink_ = &sink;
    taken_ = 0;
    const int n = pcap_dispatch(handle(pcap_), most > 0 ? most : -1, onFrame,
                                reinterpret_cast<unsigned char*>(this));
    if (n == PCAP_ERROR) {
        error_ = pcap_geterr(handle(pcap_));
        return -1;
    }
    return taken_;  // also when stop() broke it off
}

void PacketRing::stop() { pcap_breakloop(handle(pcap_)); }

uint64_t PacketRing::drops() {
    // libpcap's count is 32 bits wide: its steps are added up here.
    pcap_stat stats{};
    if (pcap_ && pcap_stats(handle(pcap_), &stats) == 0) {
        drops_ += static_cast<uint32_t>(stats.ps_drop - lastDrops_);
        lastDrops_ = stats.ps_drop;
    }
    return drops_;
}

uint64_t PacketRing::incomplete() const { return reassembly_ ? reassembly_->incomplete() : 0; }

}  // namespace tk::feed
