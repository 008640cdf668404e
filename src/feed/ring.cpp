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

#include "feed/address.h"

namespace tk::feed {
namespace {

// Room for a whole 64 KiB datagram with its headers: nothing is cut.
constexpr int kSnapLength = 262144;
// A block of the ring is handed over once full, or after this long.
constexpr int kBlockTimeoutMs = 100;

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
        if (name.empty()) why = "no interface here holds " + addressText(interfaceAddress);
        return !name.empty();
    }
    for (const Source& g : groups) {
        const uint32_t local = routedFrom(g.group, g.port);
        std::string here = local ? interfaceHolding(local) : "";
        if (here.empty()) here = routeTableInterface(g.group);
        if (here.empty()) {
            why = "no route to " + addressText(g.group);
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
    reassembly_ = std::make_unique<Reassembly>();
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
        wanted += "(dst host " + addressText(g.group) + " and (udp dst port " +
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
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (s < 0) {
            error = "cannot make a socket for " + addressText(g.group) + ":" +
                    std::to_string(g.port) + ": " + std::strerror(errno);
            return false;
        }
        joins_.push_back(s);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(g.group);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            error = "cannot bind to " + addressText(g.group) + ": " + std::strerror(errno);
            return false;
        }
        if (!joinGroup(s, g.group, g.port, interfaceAddress, error)) return false;
    }
    return true;
}

void PacketRing::onFrame(unsigned char* user, const pcap_pkthdr* h, const unsigned char* d) {
    PacketRing& ring = *reinterpret_cast<PacketRing*>(user);
    ++ring.taken_;
    const Stamp time{h->ts.tv_sec, static_cast<uint32_t>(h->ts.tv_usec)};
    // The filter let through IPv4 to the groups only, but frames in the
    // ring before it are checked here. Fragments aside, each frame goes out
    // as it came, with the VLAN tags libpcap puts back (which the kernel had
    // taken off before the filter).
    const LinkFrame f = readFrame(kLinkEthernet, d, h->caplen);
    if (f.kind == FrameKind::Fragment) {
        UdpDatagram whole;
        if (ring.toGroup(f.datagram.destination) &&
            ring.reassembly_->add(time.seconds, f.ip, f.ipSize, whole) &&
            ring.wanted(whole.destination, whole.destinationPort))
            ring.sink_->datagram(time, whole.source, whole.destination, whole.sourcePort,
                                 whole.destinationPort, whole.payload, whole.size);
        return;
    }
    if (f.kind == FrameKind::Datagram &&
        ring.wanted(f.datagram.destination, f.datagram.destinationPort))
        ring.sink_->frame(time, d, h->caplen, h->len, f.datagram.size);
}

bool PacketRing::wanted(uint32_t destination, uint16_t port) const {
    for (const Source& g : groups_)
        if (g.group == destination && g.port == port) return true;
    return false;
}

bool PacketRing::toGroup(uint32_t destination) const {
    for (const Source& g : groups_)
        if (g.group == destination) return true;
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
