// What every benchmark here shares: the typical packets, standard output sent
// to /dev/null with the debug switch off, and the baseline, bare LZO1Z
// decompression of the same packet's blocks.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "support/packet_builder.h"

namespace tkb {

// Two blocks, each a 7208 message of two records in the F&O or CM layout,
// padded to the packet capacity.
tkt::Bytes typicalPacket(bool cmLayout);

// Four blocks, each a 7202 message of seven ticker records in the F&O or CM
// form, padded to the packet capacity.
tkt::Bytes tickerPacket(bool cmLayout);

// The typical packet's two blocks followed by an uncompressed 7207 message
// of ten spot prices, padded to the packet capacity.
tkt::Bytes spotPacket();

// Standard output to /dev/null (fully buffered), the debug switch off, and a
// fresh current directory for any trace file, removed at exit. Once per
// process.
void quiet();

// The baseline: lzo1z_decompress_safe of every compressed block of the
// packet, back to back into a scratch buffer, up to the first uncompressed
// one.
void BareOf(benchmark::State& state, const tkt::Bytes& packet);
// One bare decompression of the compressed blocks of `packet` into `scratch`.
size_t BareOf(const tkt::Bytes& packet, tkt::Bytes& scratch);
inline void Bare(benchmark::State& state, bool cmLayout) { BareOf(state, typicalPacket(cmLayout)); }

// What `call` prints on standard output.
std::string printedBy(const std::function<void()>& call);
// The baseline of a reader that prints whatever the debug switch says: bare
// decompression of `packet` plus writing the very bytes the reader prints
// to the same stream, so the ratio shows the cost of the lines beyond
// copying them.
void BarePrinted(benchmark::State& state, const tkt::Bytes& packet, const std::string& printed);

}  // namespace tkb
