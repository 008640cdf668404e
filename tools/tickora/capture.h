// Captures, read and written through libpcap: the one place the tool knows
// capture formats. A capture holds Ethernet (or Linux cooked, or raw IP)
// frames; the tool's datagrams are UDP over IPv4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tkc {

// One UDP datagram of a capture.
struct Datagram {
    double time;        // seconds since the epoch, from the capture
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

// Reads pcap and pcapng files.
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

    const Skipped& skipped() const { return skipped_; }
    bool cutShort() const { return cutShort_; }
    // Bytes of the file read so far and its size, for progress.
    uint64_t position() const;
    uint64_t fileSize() const { return fileSize_; }

private:
    void* pcap_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // the file stream's, while it is open
    uint32_t group_ = 0;
    uint16_t port_ = 0;
    Skipped skipped_;
    bool cutShort_ = false;
    uint64_t fileSize_ = 0;
};

// Writes a pcap file of Ethernet frames carrying UDP over IPv4.
class CaptureWriter {
public:
    CaptureWriter() = default;
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    bool open(const std::string& path, std::string& error);
    void write(double time, uint32_t source, uint32_t destination, uint16_t sourcePort,
               uint16_t destinationPort, const uint8_t* payload, size_t size);
    bool close();

private:
    void* pcap_ = nullptr;
    void* dumper_ = nullptr;
};

// "a.b.c.d" in host order; false when it is no IPv4 address.
bool parseAddress(const std::string& text, uint32_t& address);
std::string addressText(uint32_t address);

}  // namespace tkc
