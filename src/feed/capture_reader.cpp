// Captures read through libpcap. Gzipped captures go through zlib as they
// stream (libpcap reads a stdio stream whose reads are zlib's); each frame
// is read down to its UDP datagram by the link-frame reader.
#include "feed/capture_reader.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "feed/link_frames.h"

namespace tk::feed {
namespace {

pcap_t* handle(void* p) { return static_cast<pcap_t*>(p); }

// A gzip stream read through zlib, as a stdio stream for libpcap. A
// stream that ends before its end (a file cut short) reads as an error, as
// does one that does not inflate, so that libpcap reports the capture cut
// there, wherever in a record it falls.
ssize_t gzipRead(void* gz, char* buffer, size_t size) {
    int n = gzread(static_cast<gzFile>(gz), buffer,
                   static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
    if (n == 0) {
        int error = Z_OK;
        gzerror(static_cast<gzFile>(gz), &error);
        if (error == Z_BUF_ERROR) n = -1;
    }
    if (n < 0) errno = EIO;  // what libpcap says of a read that failed
    return n;
}

int gzipClose(void* gz) { return gzclose_r(static_cast<gzFile>(gz)) == Z_OK ? 0 : EOF; }

bool gzipped(int fd) {
    unsigned char magic[2] = {};
    return pread(fd, magic, sizeof magic, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

}  // namespace

CaptureReader::~CaptureReader() {
    if (pcap_) pcap_close(handle(pcap_));
}

bool CaptureReader::open(const std::string& path, std::string& error) {
    if (pcap_) pcap_close(handle(pcap_));
    pcap_ = nullptr;
    gz_ = nullptr;
    skipped_ = {};
    cutShort_ = false;
    fileSize_ = 0;
    struct stat st {};
    if (path == "-") {
        // Standard input: a capture piped in, gzipped or not.
    } else if (stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    } else if (S_ISDIR(st.st_mode)) {
        error = path + ": is a directory";
        return false;
    } else if (S_ISREG(st.st_mode)) {
        fileSize_ = static_cast<uint64_t>(st.st_size);
    }
    // Standard input, gzipped or not, goes through zlib (which passes
    // other bytes on as they are): it cannot be looked at twice. So does
    // any file that is no regular file (a pipe, /dev/stdin).
    if (path == "-") return openThroughZlib(path, dup(STDIN_FILENO), error);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || gzipped(fileno(f))) {
        const int fd = dup(fileno(f));
        std::fclose(f);
        return openThroughZlib(path, fd, error);
    }
    // Read in large pieces: a small stream buffer costs a system call
    // every few frames.
    constexpr size_t kBuffer = size_t{1} << 20;
    // Not zero-filled: the stream writes it before it reads it.
    if (!buffer_) buffer_.reset(new char[kBuffer]);
    std::setvbuf(f, buffer_.get(), _IOFBF, kBuffer);
    return readThrough(path, f, error);
}

bool CaptureReader::readThrough(const std::string& path, FILE* f, std::string& error) {
    char message[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_fopen_offline(f, message);
    if (!p) {
        std::fclose(f);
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
        const LinkFrame f = readFrame(linkType, frame, h->caplen);
        if (f.kind == FrameKind::Truncated) {
            ++skipped_.truncated;
            continue;
        }
        if (f.kind != FrameKind::Datagram) {  // fragments too: no whole datagram
            ++skipped_.notUdp;
            continue;
        }
        const UdpDatagram& u = f.datagram;
        if ((group_ && u.destination != group_) || (port_ && u.destinationPort != port_)) {
            ++skipped_.otherGroup;
            continue;
        }
        d.source = u.source;
        d.destination = u.destination;
        d.sourcePort = u.sourcePort;
        d.destinationPort = u.destinationPort;
        d.payload = u.payload;
        d.size = u.size;
        d.timeUs = static_cast<int64_t>(h->ts.tv_sec) * 1000000 + static_cast<int64_t>(h->ts.tv_usec);
        d.time = static_cast<double>(h->ts.tv_sec) + static_cast<double>(h->ts.tv_usec) / 1e6;
        return true;
    }
}

bool CaptureReader::openThroughZlib(const std::string& path, int fd, std::string& error) {
    gzFile gz = fd < 0 ? nullptr : gzdopen(fd, "rb");
    if (!gz) {
        error = path + ": " + std::strerror(errno ? errno : ENOMEM);
        if (fd >= 0) close(fd);
        return false;
    }
    // The stream is inflated as libpcap reads it, never whole: memory stays
    // a few hundred kilobytes, whatever the file's size.
    gzbuffer(gz, 1u << 17);
    FILE* f = fopencookie(gz, "rb", cookie_io_functions_t{gzipRead, nullptr, nullptr, gzipClose});
    if (!f) {
        error = path + ": " + std::strerror(errno);
        gzclose_r(gz);
        return false;
    }
    if (!readThrough(path, f, error)) return false;  // closing `f` closed the stream
    gz_ = gz;
    return true;
}

int CaptureReader::linkType() const { return pcap_ ? pcap_datalink(handle(pcap_)) : -1; }

uint64_t CaptureReader::position() const {
    if (!pcap_) return 0;
    if (gz_) {
        // Bytes of the file zlib has taken in, to compare with its size.
        const z_off_t at = gzoffset(static_cast<gzFile>(gz_));
        return at < 0 ? 0 : static_cast<uint64_t>(at);
    }
    FILE* f = pcap_file(handle(pcap_));
    if (!f) return 0;
    const long at = std::ftell(f);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

}  // namespace tk::feed
