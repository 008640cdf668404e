// Packets no exchange sends: absurd block counts and lengths, streams that do
// not decompress, record counts far beyond their blocks (market-by-price and
// ticker messages) or beyond the packet (spot-price messages), messages as
// large as the scratch buffer allows, uncompressed blocks at the very end of
// the packet capacity, spot-price names without a zero byte. Every reader
// must survive each of them without touching a byte outside the capacities
// it states.
#pragma once

#include <vector>

#include "support/packet_builder.h"

namespace tkt {

// `junkRounds` packets of random bytes are among them.
std::vector<Bytes> hostilePackets(int junkRounds);

}  // namespace tkt
