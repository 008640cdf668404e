// Captures through libpcap. Reading peels the link layer (Ethernet with up
// to two VLAN tags, Linux cooked v1 and v2, raw IPv4), then IPv4 and UDP,
// checking every length against the bytes captured; writing wraps each
// payload in Ethernet, IPv4 and UDP headers with their checksums.
#include "capture.h"

#include <arpa/inet.h>
#include <pcap/pcap.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tkc {
namespace {

// Link types as libpcap reports them (DLT_ values; where a name is missing
// from older headers, the registered number).
#ifndef DLT_LINUX_SLL2
#define DLT_LINUX_SLL2 276
#endif
#ifndef DLT_IPV4
#define DLT_IPV4 228
#endif

constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint16_t kEtherQinQ = 0x88A8;
constexpr uint8_t kProtoUdp = 17;
constexpr size_t kIpMin = 20, kUdpHeader = 8;

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t rd32(const uint8_t* p) { return uint32_t{rd16(p)} << 16 | rd16(p + 2); }

void wr16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void wr32(uint8_t* p, uint32_t v) {
    wr16(p, static_cast<uint16_t>(v >> 16));
    wr16(p + 2, static_cast<uint16_t>(v));
}

pcap_t* handle(void* p) { return static_cast<pcap_t*>(p); }

enum class Frame { Datagram, NotUdp, Truncated };

// Where the IPv4 packet starts in a frame of `caplen` bytes, for a link
// type; NotUdp for another network protocol, Truncated when the link
// header itself is cut.
Frame linkPayload(int linkType, const uint8_t* f, size_t caplen, size_t& at) {
    switch (linkType) {
        case DLT_EN10MB: {
            if (caplen < 14) return Frame::Truncated;
            size_t typeAt = 12;
            uint16_t type = rd16(f + typeAt);
            for (int tags = 0; (type == kEtherVlan || type == kEtherQinQ) && tags < 2; ++tags) {
                typeAt += 4;
                if (caplen < typeAt + 2) return Frame::Truncated;
                type = rd16(f + typeAt);
            }
            if (type != kEtherIpv4) return Frame::NotUdp;
            at = typeAt + 2;
            return Frame::Datagram;
        }
        case DLT_LINUX_SLL:  // 16 bytes, protocol at 14
            if (caplen < 16) return Frame::Truncated;
            if (rd16(f + 14) != kEtherIpv4) return Frame::NotUdp;
            at = 16;
            return Frame::Datagram;
        case DLT_LINUX_SLL2:  // 20 bytes, protocol at 0
            if (caplen < 20) return Frame::Truncated;
            if (rd16(f) != kEtherIpv4) return Frame::NotUdp;
            at = 20;
            return Frame::Datagram;
        case DLT_RAW:
        case DLT_IPV4:
            at = 0;
            return Frame::Datagram;
        default:
            return Frame::NotUdp;
    }
}

// Reads IPv4 and UDP from `ip` (`n` bytes captured) into `d`.
Frame udpOverIpv4(const uint8_t* ip, size_t n, Datagram& d) {
    if (n < 1) return Frame::Truncated;
    if (ip[0] >> 4 != 4) return Frame::NotUdp;
    if (n < kIpMin) return Frame::Truncated;
    const size_t headerLength = size_t{ip[0] & 0x0Fu} * 4;
    const size_t total = rd16(ip + 2);
    if (headerLength < kIpMin || total < headerLength) return Frame::Truncated;
    // A fragment (more to come, or not the first) holds no whole datagram.
    if ((rd16(ip + 6) & 0x3FFF) != 0) return Frame::NotUdp;
    if (ip[9] != kProtoUdp) return Frame::NotUdp;
    if (total > n) return Frame::Truncated;
    const uint8_t* udp = ip + headerLength;
    const size_t room = total - headerLength;
    if (room < kUdpHeader) return Frame::Truncated;
    const size_t udpLength = rd16(udp + 4);
    if (udpLength < kUdpHeader || udpLength > room) return Frame::Truncated;
    d.source = rd32(ip + 12);
    d.destination = rd32(ip + 16);
    d.sourcePort = rd16(udp);
    d.destinationPort = rd16(udp + 2);
    d.payload = udp + kUdpHeader;
    d.size = udpLength - kUdpHeader;
    return Frame::Datagram;
}

// Ones' complement sum of 16-bit words, for the IPv4 and UDP checksums.
uint32_t sum16(const uint8_t* p, size_t n, uint32_t sum = 0) {
    for (; n > 1; p += 2, n -= 2) sum += rd16(p);
    if (n) sum += uint32_t{p[0]} << 8;
    return sum;
}

uint16_t fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

CaptureReader::~CaptureReader() {
    if (pcap_) pcap_close(handle(pcap_));
}

bool CaptureReader::open(const std::string& path, std::string& error) {
    if (pcap_) pcap_close(handle(pcap_));
    pcap_ = nullptr;
    skipped_ = {};
    cutShort_ = false;
    fileSize_ = 0;
    struct stat st {};
    if (path == "-") {
        // Standard input, as libpcap reads it: a capture piped in.
    } else if (stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    } else if (S_ISDIR(st.st_mode)) {
        error = path + ": is a directory";
        return false;
    } else {
        fileSize_ = static_cast<uint64_t>(st.st_size);
    }
    char message[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = nullptr;
    if (path == "-") {
        p = pcap_open_offline(path.c_str(), message);
    } else {
        // Read in large pieces: a small stream buffer costs a system call
        // every few frames.
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        constexpr size_t kBuffer = size_t{1} << 20;
        if (!buffer_) buffer_ = std::make_unique<char[]>(kBuffer);
        std::setvbuf(f, buffer_.get(), _IOFBF, kBuffer);
        p = pcap_fopen_offline(f, message);
        if (!p) std::fclose(f);
    }
    if (!p) {
        error = path + ": not a capture that can be read (" + message + ")";
        return false;
    }
    pcap_ = p;
    return true;
}

void CaptureReader::filter(uint32_t group, uint16_t port) {
    group_ = group;
    port_ = port;
}

bool CaptureReader::next(Datagram& d) {
    if (!pcap_ || cutShort_) return false;
    const int linkType = pcap_datalink(handle(pcap_));
    for (;;) {
        pcap_pkthdr* h = nullptr;
        const u_char* frame = nullptr;
        const int got = pcap_next_ex(handle(pcap_), &h, &frame);
        if (got == PCAP_ERROR_BREAK) return false;  // the end of the file
        if (got != 1) {
            // The file ends inside a record, or a record is unreadable.
            cutShort_ = true;
            return false;
        }
        size_t at = 0;
        const size_t caplen = h->caplen;
        Frame kind = linkPayload(linkType, frame, caplen, at);
        if (kind == Frame::Datagram) kind = udpOverIpv4(frame + at, caplen - at, d);
        if (kind == Frame::NotUdp) {
            ++skipped_.notUdp;
            continue;
        }
        if (kind == Frame::Truncated) {
            ++skipped_.truncated;
            continue;
        }
        if ((group_ && d.destination != group_) || (port_ && d.destinationPort != port_)) {
            ++skipped_.otherGroup;
            continue;
        }
        d.time = static_cast<double>(h->ts.tv_sec) + static_cast<double>(h->ts.tv_usec) / 1e6;
        return true;
    }
}

uint64_t CaptureReader::position() const {
    if (!pcap_) return 0;
    FILE* f = pcap_file(handle(pcap_));
    if (!f) return 0;
    const long at = std::ftell(f);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

CaptureWriter::~CaptureWriter() { close(); }

bool CaptureWriter::open(const std::string& path, std::string& error) {
    close();
    pcap_t* p = pcap_open_dead(DLT_EN10MB, 262144);  // room for any IPv4 datagram
    if (!p) {
        error = "cannot make a capture writer";
        return false;
    }
    pcap_dumper_t* dumper = pcap_dump_open(p, path.c_str());
    if (!dumper) {
        error = path + ": " + pcap_geterr(p);
        pcap_close(p);
        return false;
    }
    pcap_ = p;
    dumper_ = dumper;
    return true;
}

void CaptureWriter::write(double time, uint32_t source, uint32_t destination, uint16_t sourcePort,
                          uint16_t destinationPort, const uint8_t* payload, size_t size) {
    if (!dumper_) return;
    constexpr size_t kEther = 14, kHeaders = kEther + kIpMin + kUdpHeader;
    if (size > 65535 - kIpMin - kUdpHeader) return;  // no IPv4 datagram holds it
    std::vector<uint8_t> f(kHeaders + size, 0);
    // Ethernet: a multicast group's own MAC address (01:00:5e and its low 23
    // bits), a locally administered one otherwise.
    uint8_t* eth = f.data();
    if ((destination >> 28) == 0xE) {
        const uint8_t mac[6] = {0x01,
                                0x00,
                                0x5E,
                                static_cast<uint8_t>((destination >> 16) & 0x7F),
                                static_cast<uint8_t>(destination >> 8),
                                static_cast<uint8_t>(destination)};
        std::memcpy(eth, mac, 6);
    } else {
        eth[0] = 0x02;
        wr32(eth + 2, destination);
    }
    eth[6] = 0x02;
    wr32(eth + 8, source);
    wr16(eth + 12, kEtherIpv4);
    // IPv4: no options, do not fragment (so the identification may stay 0),
    // time to live 1 (a multicast that stays on its link).
    uint8_t* ip = eth + kEther;
    ip[0] = 0x45;
    wr16(ip + 2, static_cast<uint16_t>(kIpMin + kUdpHeader + size));
    wr16(ip + 6, 0x4000);
    ip[8] = 1;
    ip[9] = kProtoUdp;
    wr32(ip + 12, source);
    wr32(ip + 16, destination);
    wr16(ip + 10, fold(sum16(ip, kIpMin)));
    // UDP, with its checksum over the pseudo-header.
    uint8_t* udp = ip + kIpMin;
    const uint16_t udpLength = static_cast<uint16_t>(kUdpHeader + size);
    wr16(udp, sourcePort);
    wr16(udp + 2, destinationPort);
    wr16(udp + 4, udpLength);
    if (size) std::memcpy(udp + kUdpHeader, payload, size);
    uint32_t pseudo = sum16(ip + 12, 8) + kProtoUdp + udpLength;
    uint16_t check = fold(sum16(udp, udpLength, pseudo));
    wr16(udp + 6, check ? check : 0xFFFF);

    pcap_pkthdr h{};
    const long long micros = std::llround(time * 1e6);
    h.ts.tv_sec = static_cast<time_t>(micros / 1000000);
    h.ts.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    h.caplen = h.len = static_cast<bpf_u_int32>(f.size());
    pcap_dump(static_cast<u_char*>(dumper_), &h, f.data());
}

bool CaptureWriter::close() {
    bool ok = true;
    if (dumper_) {
        pcap_dumper_t* d = static_cast<pcap_dumper_t*>(dumper_);
        ok = pcap_dump_flush(d) == 0 && !std::ferror(pcap_dump_file(d));
        pcap_dump_close(d);
        dumper_ = nullptr;
    }
    if (pcap_) {
        pcap_close(handle(pcap_));
        pcap_ = nullptr;
    }
    return ok;
}

bool parseAddress(const std::string& text, uint32_t& address) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

std::string addressText(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = htonl(address);
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

}  // namespace tkc
