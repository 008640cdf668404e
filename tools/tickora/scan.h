// The loop of the subcommands that read a capture, over the decoding
// library's capture reading (tickora_decode.h): every datagram (to the group
// and port asked for) decoded as one broadcast packet, handed on in packet
// order, malformed packets and frames that are no datagram counted and
// reported on a message stream, progress shown on a terminal; and the
// opening of the library's live reader for the subcommands that receive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "tickora/tickora_decode.h"

namespace tool {

// Receives the capture's packets and what they hold, in packet order: a
// packet, then each of its messages followed by that message's records.
class CaptureSink {
public:
    // The capture is open (`status` says which layout it is read in);
    // nothing has been decoded yet.
    virtual void begin(const tkd_capture_status& status) { (void)status; }
    virtual void packet(const tkd_packet&) {}
    virtual void message(const tkd_message&) {}
    virtual void mbp(const tkd_mbp&) {}
    virtual void ticker(const tkd_ticker&) {}
    virtual void spot(const tkd_spot&) {}
    // True when the sink can take no more (its output failed): the scan
    // ends after the batch at hand.
    virtual bool stopped() const { return false; }

protected:
    ~CaptureSink() = default;
};

// The arrays a batch of packets is decoded into (tkd_capture_next,
// tkd_live_next): an empty one takes any packet, and many typical ones.
struct BatchArrays {
    std::vector<tkd_mbp> mbp = std::vector<tkd_mbp>(4 * TKD_PACKET_MAX_MBP);
    std::vector<tkd_ticker> ticker = std::vector<tkd_ticker>(2 * TKD_PACKET_MAX_TICKER);
    std::vector<tkd_spot> spot = std::vector<tkd_spot>(2 * TKD_PACKET_MAX_SPOT);
    std::vector<tkd_message> messages = std::vector<tkd_message>(4 * TKD_PACKET_MAX_MESSAGES);
    std::vector<tkd_packet> packets = std::vector<tkd_packet>(256);
    tkd_batch batch{};
    BatchArrays();
};

// One group and port received live through the decoding library's live
// reader (tkd_live_open).
struct LiveSource {
    std::string group;
    uint16_t port = 0;
    std::string interfaceAddress;  // empty: the kernel's choice
    int32_t layout = TKD_LAYOUT_AUTO;
    uint64_t rcvbuf = 0;  // 0: TKD_LIVE_RECEIVE_BUFFER
};

// The live reader, closed with the pointer; null, with `error`, when it
// cannot be opened. When the kernel gives less receive buffer than asked
// for, says so once on standard error, after `command`.
using LiveReader = std::unique_ptr<tkd_live, void (*)(tkd_live*)>;
LiveReader openLive(const LiveSource& source, const std::string& command, std::string& error);

struct ScanOptions {
    std::string path;
    std::string group;                  // empty: any
    uint16_t port = 0;                  // 0: any
    int32_t layout = TKD_LAYOUT_AUTO;
    uint64_t limit = 0;                 // packets to decode, 0: all
    bool progress = false;              // a progress bar on the message stream, if it is a terminal
    std::string command = "tickora";    // begins every message (on standard error)
};

// Decodes the capture into `sink`, leaving the totals in `status`. False,
// with `error`, when the file cannot be read as a capture at all; a capture
// that is cut short or holds malformed packets is read as far as it goes,
// unless the sink stops first.
bool scanCapture(const ScanOptions& options, CaptureSink& sink, tkd_capture_status& status,
                 std::string& error);

// The lines about the input: the layout when it was picked, malformed
// packets and frames passed over; each line begins with `prefix`.
std::string inputSummary(const std::string& prefix, const tkd_capture_status& status);

// The faults of one packet read in `layout` (TKD_LAYOUT_FO or _CM) by the
// decoding library, its records left aside; `scratch` holds
// TKD_SCRATCH_BYTES.
tkd_faults packetFaults(const uint8_t* packet, size_t size, int32_t layout, uint8_t* scratch);

// A layout given on the command line (TKD_LAYOUT_FO or _CM) that the
// packets do not fit, said in one line on standard error when they held
// messages with bytes past their records or short of them. The same line
// for every subcommand that reads packets.
void writeLayoutMisfit(const std::string& command, int32_t layout, uint64_t extraBytes,
                       uint64_t recordsMissing);

}  // namespace tool
