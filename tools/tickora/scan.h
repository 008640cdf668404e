// The loop of the subcommands that read a capture: every datagram (to the
// group and port asked for) decoded as one broadcast packet, malformed
// packets and frames that are no datagram counted and reported on a
// message stream, progress shown on a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "capture.h"
#include "decode/decode.h"

namespace tkc {

// Receives the capture's packets and, through the decoder, their records.
class CaptureSink : public tk::decode::Sink {
public:
    // The capture is open; nothing has been read yet.
    virtual void begin() {}
    // Packet `number` (1-based, counting the datagrams decoded) is next.
    virtual void packet(uint64_t number, const Datagram& datagram) { (void)number, (void)datagram; }

protected:
    ~CaptureSink() = default;
};

struct ScanOptions {
    std::string path;
    uint32_t group = 0;  // 0: any
    uint16_t port = 0;   // 0: any
    tk::decode::Layout layout = tk::decode::Layout::FO;
    uint64_t limit = 0;               // packets to decode, 0: all
    bool progress = false;            // a progress bar on the message stream, if it is a terminal
    std::string command = "tickora";  // begins every message
    FILE* messages = stderr;
};

struct ScanSummary {
    uint64_t packets = 0;
    uint64_t malformed = 0;     // packets with any fault, short ones included
    uint64_t tooShort = 0;      // packets shorter than a block count
    tk::decode::Faults faults;  // summed over the packets
    Skipped skipped;
    bool cutShort = false;
};

// Decodes the capture into `sink`. False, with `error`, when the file cannot
// be read as a capture at all; a capture that is cut short or holds
// malformed packets is read as far as it goes.
bool scanCapture(const ScanOptions& options, CaptureSink& sink, ScanSummary& summary,
                 std::string& error);

// The lines about the input: malformed packets and frames passed over.
void writeInputSummary(FILE* out, const std::string& prefix, const ScanSummary& summary);

}  // namespace tkc
