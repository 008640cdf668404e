// Packets no exchange sends: absurd block counts and lengths, streams that do
// not decompress, valid streams running on past the packet capacity, a packet
// without a zero byte, record counts far beyond their blocks (market-by-price
// and ticker messages) or beyond the packet (spot-price messages), messages as
// large as the scratch buffer allows, uncompressed blocks at the very end of
// the packet capacity, spot-price names without a zero byte. Every reader
// must survive each of them without touching a byte outside the capacities
// it states.
#pragma once

#include <vector>

#include "support/encoder.h"

namespace test_support {

// The packet's head and its first block's length field.
constexpr size_t kFirstBlockBytes = 6;

// A valid compressed stream of exactly `size` bytes: a 7208 message whose
// body is a prefix of `noise` (random bytes, at least `size` of them), and
// the message's size.
struct Stream {
    Bytes bytes;
    size_t decompressed;
};
Stream streamOfSize(size_t size, const Bytes& noise);

// Records for a message as large as the scratch buffer holds that still
// travels in one datagram: a few samples over and over compress to little.
std::vector<MbpRecord> repeatingMbpRecords(int n);
std::vector<TickerRecord> repeatingTickerRecords(int n);

// `junkRounds` packets of random bytes are among them.
std::vector<Bytes> hostilePackets(int junkRounds);

}  // namespace test_support
