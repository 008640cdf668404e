// Captures read through libpcap: pcap and pcapng files, either gzipped,
// their frames read down to UDP datagrams over IPv4 by the link-frame
// reader (feed/link_frames.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tk::feed {

// One UDP datagram of a capture.
struct Datagram {
    double time;        // seconds since the epoch, from the capture
    int64_t timeUs;     // the same in microseconds, exact
    uint32_t source;    // IPv4 addresses, host order
    uint32_t destination;
    uint16_t sourcePort, destinationPort;
    const uint8_t* payload;  // valid until the next read
    size_t size;
};

// Frames that were not read as datagrams, by reason.
struct Skipped {
    size_t notUdp = 0;       // another link layer, not IPv4, not UDP, IP fragments
    size_t truncated = 0;    // cut short by the capture or by its own lengths
    size_t otherGroup = 0;   // UDP, but not to the group and port asked for
    size_t total() const { return notUdp + truncated + otherGroup; }
};

// Reads pcap and pcapng files, and either gzipped (told by the file's
// first bytes, not its name; standard input may be either too).
class CaptureReader {
public:
    CaptureReader() = default;
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // False, with a message in `error`, when the file cannot be read as a
    // capture at all.
    bool open(const std::string& path, std::string& error);
    // Only datagrams to this group and port are returned (0: any).
    void filter(uint32_t group, uint16_t port);
    // The next datagram; false at the end of the capture, also when the
    // capture ends in the middle of a frame (`cutShort` then says so).
    bool next(Datagram& d);

    // The capture's link type, as libpcap reports it (feed/link_frames.h);
    // -1 before a capture is open.
    int linkType() const;
    const Skipped& skipped() const { return skipped_; }
    bool cutShort() const { return cutShort_; }
    // Bytes of the file read so far and its size, for progress (of a
    // gzipped file, its compressed bytes).
    uint64_t position() const;
    uint64_t fileSize() const { return fileSize_; }

private:
    // libpcap over `f` (taken over: closed when it is no capture).
    bool readThrough(const std::string& path, FILE* f, std::string& error);
    // Reads the capture on `fd` (taken over, -1 when it could not be had)
    // through zlib.
    bool openThroughZlib(const std::string& path, int fd, std::string& error);

    void* pcap_ = nullptr;
    void* gz_ = nullptr;  // the zlib stream under libpcap's, for a gzipped capture
    std::unique_ptr<char[]> buffer_;  // the file stream's, while it is open
    uint32_t group_ = 0;
    uint16_t port_ = 0;
    Skipped skipped_;
    bool cutShort_ = false;
    uint64_t fileSize_ = 0;
};

}  // namespace tk::feed
