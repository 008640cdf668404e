// Captures written. Each payload is wrapped in Ethernet, IPv4 and UDP
// headers with their checksums, as pcap (its file header through libpcap)
// or pcapng, into a large buffer handed to the file whole records at a time.
#include "feed/capture_writer.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tk::feed {
namespace {

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void wr16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void wr32(uint8_t* p, uint32_t v) {
    wr16(p, static_cast<uint16_t>(v >> 16));
    wr16(p + 2, static_cast<uint16_t>(v));
}

// Ones' complement sum of the big-endian 16-bit words of `p`, added to
// `sum`, for the IPv4 and UDP checksums. Eight bytes at a time: the
// machine's own 32-bit words summed and folded give the sum of its 16-bit
// words, whose bytes are those of the big-endian sum, swapped on a
// little-endian machine.
uint32_t sum16(const uint8_t* p, size_t n, uint32_t sum = 0) {
    uint64_t wide = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        wide += (w & 0xFFFFFFFF) + (w >> 32);
    }
    while (wide >> 16) wide = (wide & 0xFFFF) + (wide >> 16);
    sum += __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
               ? __builtin_bswap16(static_cast<uint16_t>(wide))
               : static_cast<uint16_t>(wide);
    for (; n > 1; p += 2, n -= 2) sum += rd16(p);
    if (n) sum += uint32_t{p[0]} << 8;
    return sum;
}

uint16_t fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

CaptureFormat formatOf(const std::string& path) {
    const std::string ending = ".pcapng";
    if (path.size() < ending.size()) return CaptureFormat::Pcap;
    for (size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - ending.size() + i])) !=
            ending[i])
            return CaptureFormat::Pcap;
    return CaptureFormat::Pcapng;
}

namespace {

constexpr size_t kFrameHeaders = kEthernetHeader + kIpv4Header + kUdpHeader;
constexpr size_t kSnapLength = 262144;  // room for any IPv4 datagram
constexpr size_t kFileBuffer = size_t{1} << 20;
constexpr size_t kPcapRecordHead = 16;  // seconds, microseconds, captured and whole length

// Pcapng blocks, in this machine's byte order (the section header's
// byte-order magic tells readers which): a section header, one Ethernet
// interface with the default microsecond resolution, and an enhanced packet
// block per frame: 28 bytes before the frame, its padding to 4 bytes, an
// optional drop count and the closing length.
constexpr size_t kEpbHead = 28, kEpbTail = 4, kDropCountOption = 12, kEndOfOptions = 4;
static_assert(CaptureWriter::kHeadroom == kEpbHead + kFrameHeaders);
static_assert(CaptureWriter::kTailroom == 3 + kDropCountOption + kEndOfOptions + kEpbTail);
static_assert(kPcapRecordHead <= kEpbHead);

template <typename T>
uint8_t* put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

std::vector<uint8_t> pcapngHeader() {
    std::vector<uint8_t> b(28 + 20);
    uint8_t* p = b.data();
    p = put<uint32_t>(p, 0x0A0D0D0A);  // section header block
    p = put<uint32_t>(p, 28);
    p = put<uint32_t>(p, 0x1A2B3C4D);  // byte-order magic
    p = put<uint16_t>(p, 1);
    p = put<uint16_t>(p, 0);
    p = put<int64_t>(p, -1);  // section length not given
    p = put<uint32_t>(p, 28);
    p = put<uint32_t>(p, 1);  // interface description block
    p = put<uint32_t>(p, 20);
    p = put<uint16_t>(p, DLT_EN10MB);
    p = put<uint16_t>(p, 0);
    p = put<uint32_t>(p, kSnapLength);
    put<uint32_t>(p, 20);
    return b;
}

// The Ethernet, IPv4 and UDP headers of a datagram at `f`, its `size`
// bytes of payload already behind them.
void frame(uint8_t* f, uint32_t source, uint32_t destination, uint16_t sourcePort,
           uint16_t destinationPort, size_t size, bool checksum) {
    // Ethernet: a multicast group's own MAC address (01:00:5e and its low 23
    // bits), a locally administered one otherwise.
    uint8_t* eth = f;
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
        eth[1] = 0;
        wr32(eth + 2, destination);
    }
    eth[6] = 0x02;
    eth[7] = 0;
    wr32(eth + 8, source);
    wr16(eth + 12, kEtherIpv4);
    // IPv4: no options, do not fragment (so the identification may stay 0),
    // time to live 1 (a multicast that stays on its link).
    uint8_t* ip = eth + kEthernetHeader;
    std::memset(ip, 0, kIpv4Header);
    ip[0] = 0x45;
    wr16(ip + 2, static_cast<uint16_t>(kIpv4Header + kUdpHeader + size));
    wr16(ip + 6, 0x4000);
    ip[8] = 1;
    ip[9] = kProtoUdp;
    wr32(ip + 12, source);
    wr32(ip + 16, destination);
    wr16(ip + 10, fold(sum16(ip, kIpv4Header)));
    // UDP, with its checksum over the pseudo-header, or 0: not computed.
    uint8_t* udp = ip + kIpv4Header;
    const uint16_t udpLength = static_cast<uint16_t>(kUdpHeader + size);
    wr16(udp, sourcePort);
    wr16(udp + 2, destinationPort);
    wr16(udp + 4, udpLength);
    wr16(udp + 6, 0);
    if (!checksum) return;
    uint32_t pseudo = sum16(ip + 12, 8) + kProtoUdp + udpLength;
    uint16_t check = fold(sum16(udp, udpLength, pseudo));
    wr16(udp + 6, check ? check : 0xFFFF);
}

// A pcap record's head at `p`: `caplen` bytes of a frame of `length`
// follow it.
void pcapRecordHead(uint8_t* p, Stamp time, size_t caplen, size_t length) {
    p = put<uint32_t>(p, static_cast<uint32_t>(time.seconds));
    p = put<uint32_t>(p, time.micros);
    p = put<uint32_t>(p, static_cast<uint32_t>(caplen));
    put<uint32_t>(p, static_cast<uint32_t>(length));
}

// The size of an enhanced packet block holding `caplen` bytes, with a drop
// count when there is one.
size_t epbTotal(size_t caplen, uint64_t droppedBefore) {
    const size_t padded = (caplen + 3) & ~size_t{3};
    return kEpbHead + padded + (droppedBefore ? kDropCountOption + kEndOfOptions : 0) + kEpbTail;
}

// An enhanced packet block's head at `p`, before its `caplen` bytes of a
// frame of `length`.
void epbHead(uint8_t* p, Stamp time, size_t caplen, size_t length, size_t total) {
    const uint64_t micros = static_cast<uint64_t>(time.seconds) * 1000000 + time.micros;
    p = put<uint32_t>(p, 6);  // enhanced packet block
    p = put<uint32_t>(p, static_cast<uint32_t>(total));
    p = put<uint32_t>(p, 0);  // the one interface
    p = put<uint32_t>(p, static_cast<uint32_t>(micros >> 32));
    p = put<uint32_t>(p, static_cast<uint32_t>(micros));
    p = put<uint32_t>(p, static_cast<uint32_t>(caplen));
    put<uint32_t>(p, static_cast<uint32_t>(length));
}

// Its tail at `p`, just behind the frame's bytes: their padding, the drop
// count when there is one, the block's size again. Returns its end.
uint8_t* epbTail(uint8_t* p, size_t caplen, uint64_t droppedBefore, size_t total) {
    const size_t padding = ((caplen + 3) & ~size_t{3}) - caplen;
    std::memset(p, 0, padding);
    p += padding;
    if (droppedBefore) {
        p = put<uint16_t>(p, 4);  // epb_dropcount
        p = put<uint16_t>(p, 8);
        p = put<uint64_t>(p, droppedBefore);
        p = put<uint32_t>(p, 0);  // end of options
    }
    return put<uint32_t>(p, static_cast<uint32_t>(total));
}

// The pcap file header as libpcap writes it, for a capture of Ethernet
// frames; empty when it cannot be had.
std::vector<uint8_t> pcapHeader() {
    std::vector<uint8_t> header;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&text, &size);
    pcap_t* p = pcap_open_dead(DLT_EN10MB, kSnapLength);
    pcap_dumper_t* dumper = p && memory ? pcap_dump_fopen(p, memory) : nullptr;
    if (dumper) {
        pcap_dump_close(dumper);  // closes the stream, which leaves its bytes in `text`
        header.assign(text, text + size);
    } else if (memory) {
        std::fclose(memory);
    }
    std::free(text);
    if (p) pcap_close(p);
    return header;
}

}  // namespace

CaptureWriter::~CaptureWriter() { close(); }

bool CaptureWriter::open(const std::string& path, std::string& error) {
    return open(path, error, nullptr);
}

bool CaptureWriter::open(const std::string& path, std::string& error, bool& noReader) {
    noReader = false;
    return open(path, error, &noReader);
}

bool CaptureWriter::open(const std::string& path, std::string& error, bool* noReader) {
    close();
    error_.clear();
    bytes_ = records_ = written_ = 0;
    used_ = 0;
    format_ = formatOf(path);
    const std::vector<uint8_t> header =
        format_ == CaptureFormat::Pcapng ? pcapngHeader() : pcapHeader();
    if (header.empty()) {
        error = path + ": cannot make a capture writer";
        return false;
    }
    // Without blocking when asked: a FIFO with no reader then fails at
    // once (ENXIO) instead of holding the caller in open(2), and the caller
    // may look at other things before it tries again.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (noReader ? O_NONBLOCK : 0);
    int fd;
    do fd = ::open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (noReader && errno == ENXIO) {
            *noReader = true;
            return false;
        }
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (noReader) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    // Large writes save most of the system calls; the buffer outlives the
    // file, for the next one.
    buffer_.resize(kFileBuffer);
    // The header at once: a file cut at any time after this is a capture.
    if (!writeOut(header.data(), header.size())) {
        error = path + ": " + error_;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    bytes_ = header.size();
    return true;
}

bool CaptureWriter::writeOut(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error_.empty()) error_ = std::strerror(errno);
            return false;
        }
        if (n == 0) {  // not to be had from a regular file; taken as a full one
            if (error_.empty()) error_ = std::strerror(ENOSPC);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CaptureWriter::flush() {
    if (fd_ < 0 || failed()) return !failed();
    if (used_ > 0) {
        // Whole records only: what reaches the file always ends on a
        // record's boundary.
        if (!writeOut(buffer_.data(), used_)) {
            used_ = 0;
            return false;
        }
        used_ = 0;
    }
    written_ = records_;
    return true;
}

uint8_t* CaptureWriter::room(size_t size) {
    if (fd_ < 0 || failed()) return nullptr;
    if (used_ + size > buffer_.size()) {
        if (!flush()) return nullptr;
        // No record is larger than the buffer (a frame is at most the snap
        // length), but should one be, the buffer grows for it.
        if (size > buffer_.size()) buffer_.resize(size);
    }
    return buffer_.data() + used_;
}

void CaptureWriter::write(double time, uint32_t source, uint32_t destination, uint16_t sourcePort,
                          uint16_t destinationPort, const uint8_t* payload, size_t size) {
    const long long micros = std::llround(time * 1e6);
    write(Stamp{micros / 1000000, static_cast<uint32_t>(micros % 1000000)}, source, destination,
          sourcePort, destinationPort, payload, size);
}

void CaptureWriter::write(Stamp time, uint32_t source, uint32_t destination, uint16_t sourcePort,
                          uint16_t destinationPort, const uint8_t* payload, size_t size,
                          uint64_t droppedBefore) {
    if (size > 65535 - kIpv4Header - kUdpHeader) return;  // no IPv4 datagram holds it
    block_.resize(std::max(block_.size(), kHeadroom + size + kTailroom));
    if (size) std::memcpy(block_.data() + kHeadroom, payload, size);
    writeInPlace(time, source, destination, sourcePort, destinationPort, block_.data() + kHeadroom,
                 size, droppedBefore);
}

void CaptureWriter::writeInPlace(Stamp time, uint32_t source, uint32_t destination,
                                 uint16_t sourcePort, uint16_t destinationPort, uint8_t* payload,
                                 size_t size, uint64_t droppedBefore) {
    if (fd_ < 0 || failed() || size > 65535 - kIpv4Header - kUdpHeader) return;
    const auto [record, length] = layOut(time, source, destination, sourcePort, destinationPort,
                                         payload, size, droppedBefore);
    uint8_t* to = room(length);
    if (!to) return;
    std::memcpy(to, record, length);
    add(length);
}

void CaptureWriter::writeFrame(Stamp time, const uint8_t* frame, size_t caplen, size_t length,
                               uint64_t droppedBefore) {
    if (fd_ < 0 || failed() || caplen > kSnapLength || caplen > length) return;
    // The record's head, the frame's own bytes, then (pcapng) its tail:
    // three copies into the file's buffer.
    size_t headSize = kPcapRecordHead, total = kPcapRecordHead + caplen;
    if (format_ == CaptureFormat::Pcapng) {
        headSize = kEpbHead;
        total = epbTotal(caplen, droppedBefore);
    }
    uint8_t* to = room(total);
    if (!to) return;
    if (format_ == CaptureFormat::Pcap)
        pcapRecordHead(to, time, caplen, length);
    else
        epbHead(to, time, caplen, length, total);
    std::memcpy(to + headSize, frame, caplen);
    if (format_ == CaptureFormat::Pcapng)
        epbTail(to + headSize + caplen, caplen, droppedBefore, total);
    add(total);
}

std::pair<uint8_t*, size_t> CaptureWriter::layOut(Stamp time, uint32_t source,
                                                  uint32_t destination, uint16_t sourcePort,
                                                  uint16_t destinationPort, uint8_t* payload,
                                                  size_t size, uint64_t droppedBefore) {
    uint8_t* f = payload - kFrameHeaders;
    const size_t length = kFrameHeaders + size;
    frame(f, source, destination, sourcePort, destinationPort, size, udpChecksum_);
    if (format_ == CaptureFormat::Pcap) {
        // The record header as libpcap's pcap_dump writes it (32-bit
        // fields), laid out here so that the record is one copy into the
        // file's buffer: pcap_dump's two locked writes cost two to four times
        // as much per datagram.
        uint8_t* r = f - kPcapRecordHead;
        pcapRecordHead(r, time, length, length);
        return {r, kPcapRecordHead + length};
    }
    const size_t total = epbTotal(length, droppedBefore);
    uint8_t* b = f - kEpbHead;
    epbHead(b, time, length, length, total);
    epbTail(f + length, length, droppedBefore, total);
    return {b, total};
}

bool CaptureWriter::close() {
    if (fd_ < 0) return error_.empty();
    flush();
    if (::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
    return error_.empty();
}

bool keepWholeRecords(const std::string& path, uint64_t& records, std::string& error) {
    records = 0;
    char message[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_open_offline(path.c_str(), message);
    if (!p) {
        error = path + ": not a capture that can be read (" + message + ")";
        return false;
    }
    // Where each whole record ends: libpcap reads through the file's stream,
    // which stands just behind the record it returned.
    long end = std::ftell(pcap_file(p));
    pcap_pkthdr* h = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(p, &h, &data) == 1) {
        ++records;
        end = std::ftell(pcap_file(p));
    }
    pcap_close(p);
    if (end < 0 || truncate(path.c_str(), end) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tk::feed
