// Broadcast packets built from typed records, for the sample the tool
// synthesizes: messages (prefix, broadcast header, body) laid out with the
// library's own record layouts, LZO1Z-compressed blocks and uncompressed
// ones.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/decode.h"

namespace tk::synth {

using Bytes = std::vector<uint8_t>;

// A message: 8-byte prefix, broadcast header with `trCode` and `sequence`
// (carried in HeaderLong), then `body`.
Bytes message(int16_t trCode, uint32_t sequence, const Bytes& body);

// 7208: the record count, then the records in `layout`.
Bytes mbpMessage(const std::vector<tk::decode::MbpRecord>& records, tk::decode::Layout layout,
                 uint32_t sequence);
// 7202: the record count, then the ticker records in `layout` (in CM,
// openInterest is sent as CmExtraValue and the day's bounds are not sent).
Bytes tickerMessage(const std::vector<tk::decode::TickerRecord>& records, tk::decode::Layout layout,
                    uint32_t sequence);
// 7207: the record count, then the spot-price records (the name zero
// filled to its 22 bytes).
Bytes spotMessage(const std::vector<tk::decode::SpotRecord>& records, uint32_t sequence);

// One packet: a tag, the block count, then the blocks in the order added.
class PacketWriter {
public:
    // A block holding `message` LZO1Z-compressed.
    void compressed(const Bytes& message);
    // An uncompressed block (length 0, then the message). Nothing behind it
    // can be found by a reader, so it is the packet's last block.
    void uncompressed(const Bytes& message);
    Bytes finish() const;

private:
    Bytes blocks_;
    uint16_t count_ = 0;
};

}  // namespace tk::synth
