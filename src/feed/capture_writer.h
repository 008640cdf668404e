// Captures written: pcap (its file header made by libpcap) or pcapng, of
// Ethernet frames laid out here around UDP datagrams over IPv4, or of frames
// as the network delivered them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "feed/link_frames.h"

namespace tk::feed {

// Capture formats a writer writes, chosen by the file's name.
enum class CaptureFormat { Pcap, Pcapng };
// Pcapng when the name ends in ".pcapng" (in any case), pcap otherwise.
CaptureFormat formatOf(const std::string& path);

// Writes a capture of Ethernet frames, most carrying UDP over IPv4: pcap (its
// file header made by libpcap) or pcapng (which libpcap reads but does not
// write), as the file's name says. The file header goes to the file at the
// open; records are collected in a large buffer that is handed to the file
// system (write(2)) whole records at a time: when the next record would not
// fit, when flush() is called, and at the close. A process killed at any
// moment so leaves a file that ends on a record's boundary (but for a write
// the kernel itself cuts short as the process dies). One written in place
// is copied only into that buffer. The first write that fails is kept
// (failed(), error()); nothing is written after it.
class CaptureWriter {
public:
    CaptureWriter() = default;
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    bool open(const std::string& path, std::string& error);
    // The same, but a FIFO with no reader yet is not waited for: false with
    // `noReader` set and no message, to be tried again.
    bool open(const std::string& path, std::string& error, bool& noReader);
    void write(double time, uint32_t source, uint32_t destination, uint16_t sourcePort,
               uint16_t destinationPort, const uint8_t* payload, size_t size);
    // `droppedBefore`: datagrams the receiver lost just before this one; a
    // pcapng frame carries it (as its drop count), a pcap frame has no room.
    void write(Stamp time, uint32_t source, uint32_t destination, uint16_t sourcePort,
               uint16_t destinationPort, const uint8_t* payload, size_t size,
               uint64_t droppedBefore = 0);
    // The same for a payload with room around it, kHeadroom bytes before
    // and kTailroom after, where the frame and its record are laid out, so
    // the payload is not copied before it reaches the file's buffer.
    static constexpr size_t kHeadroom = 28 + 14 + 20 + 8;  // pcapng block, Ethernet, IPv4, UDP
    static constexpr size_t kTailroom = 3 + 16 + 4;        // padding, drop count, block length
    void writeInPlace(Stamp time, uint32_t source, uint32_t destination, uint16_t sourcePort,
                      uint16_t destinationPort, uint8_t* payload, size_t size,
                      uint64_t droppedBefore = 0);
    // A frame as the network delivered it (Ethernet), `caplen` of its
    // `length` bytes captured: its own bytes, not laid out again.
    void writeFrame(Stamp time, const uint8_t* frame, size_t caplen, size_t length,
                    uint64_t droppedBefore = 0);
    // Whether the frames laid out here carry a UDP checksum (the default)
    // or 0, which IPv4 reads as "not computed" and which costs nothing.
    void udpChecksum(bool on) { udpChecksum_ = on; }
    // Hands the buffered records to the file system; false when a write
    // failed, now or before.
    bool flush();
    // Records of this file in the buffer, not yet handed to the file system.
    bool pending() const { return records_ != written_; }
    // Records of this file: all of them, and those handed to the file system.
    uint64_t records() const { return records_; }
    uint64_t written() const { return written_; }
    // Bytes of the capture so far, buffered ones included.
    uint64_t bytes() const { return bytes_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Flushes and closes; false when a write failed, now or before (error()
    // says why).
    bool close();

private:
    bool open(const std::string& path, std::string& error, bool* noReader);
    // Lays the record out around `payload`: its start and length.
    std::pair<uint8_t*, size_t> layOut(Stamp time, uint32_t source, uint32_t destination,
                                       uint16_t sourcePort, uint16_t destinationPort,
                                       uint8_t* payload, size_t size, uint64_t droppedBefore);
    // Room for a record of `size` bytes at the buffer's end, the buffer
    // flushed first when it has not that much left; null once a write failed.
    uint8_t* room(size_t size);
    // The record just laid out in room() counted in.
    void add(size_t size) {
        used_ += size;
        bytes_ += size;
        ++records_;
    }
    // Writes `size` bytes at `data` to the file, all of them or an error.
    bool writeOut(const uint8_t* data, size_t size);

    CaptureFormat format_ = CaptureFormat::Pcap;
    int fd_ = -1;
    std::vector<uint8_t> block_;   // room for a payload that write() lays out
    std::vector<uint8_t> buffer_;  // whole records, not yet written
    size_t used_ = 0;
    uint64_t bytes_ = 0, records_ = 0, written_ = 0;
    bool udpChecksum_ = true;
    std::string error_;
};

// Cuts a capture that a failed write left ending inside a record back to
// its last whole record; `records` gets the number of records it keeps.
// False, with a message, when the file cannot be read as a capture at all.
bool keepWholeRecords(const std::string& path, uint64_t& records, std::string& error);

}  // namespace tk::feed
