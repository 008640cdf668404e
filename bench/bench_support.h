// What every benchmark here shares: the typical packet, standard output sent
// to /dev/null with the debug switch off, and the baseline, bare LZO1Z
// decompression of the same packet's blocks.
#pragma once

#include <benchmark/benchmark.h>

#include "support/packet_builder.h"

namespace tkb {

// Four blocks, each a 7208 message of two records in the F&O or CM layout,
// padded to the packet capacity.
tkt::Bytes typicalPacket(bool cmLayout);

// Standard output to /dev/null (fully buffered), the debug switch off, and a
// fresh current directory for any trace file. Once per process.
void quiet();

// The baseline: lzo1z_decompress_safe of every block of the typical packet,
// back to back into a scratch buffer.
void Bare(benchmark::State& state, bool cmLayout);

}  // namespace tkb
