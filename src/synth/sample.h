// The sample broadcast the tool synthesizes: a seeded, deterministic market
// of many instruments whose prices walk in ticks, sent as packets of
// market-by-price and ticker messages (LZO1Z-compressed) and, now and then,
// a spot-price message in an uncompressed last block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "synth/packet_builder.h"

namespace tk::synth {

struct SampleOptions {
    uint64_t seed = 1;
    size_t packets = 300;
    bool cm = false;         // the CM record layouts, else the F&O ones
    size_t instruments = 0;  // 0: the layout's own (64 F&O, 48 CM)
};

struct SamplePacket {
    double time;  // seconds since the epoch
    Bytes bytes;
};

// The same options give the same packets, byte for byte, on every machine.
void eachSamplePacket(const SampleOptions& options,
                      const std::function<void(const SamplePacket&)>& onPacket);
std::vector<SamplePacket> samplePackets(const SampleOptions& options);

}  // namespace tk::synth
