// The packets the golden cases call the exports with: market-by-price
// packets in either layout, ticker packets, and packets with uncompressed
// blocks for the spot-price readers, each followed by the hostile packets.
#pragma once

#include <string>
#include <vector>

#include "support/encoder.h"

namespace test_support {

struct Packet {
    std::string name;
    Bytes bytes;
};

std::vector<Packet> packets(bool cm);
// The main two first, then the edges the readers bound.
std::vector<Packet> tickerPackets(bool cm);
std::vector<Packet> spotPackets();

}  // namespace test_support
