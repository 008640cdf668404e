// What every benchmark here shares: the typical packets, standard output sent
// to /dev/null with the debug switch off, and the baseline, bare LZO1Z
// decompression of the same packet's blocks.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "synth/packet_builder.h"

namespace bench_support {

// Two blocks, each a 7208 message of two records in the F&O or CM layout,
// padded to the packet capacity.
tk::synth::Bytes typicalPacket(bool cmLayout);

// `blocks` blocks (four by default), each a 7202 message of `records` ticker
// records (seven by default) in the F&O or CM form, padded to the packet
// capacity.
tk::synth::Bytes tickerPacket(bool cmLayout, int blocks = 4, int records = 7);

// The typical packet's two blocks followed by an uncompressed 7207 message
// of ten spot prices, padded to the packet capacity.
tk::synth::Bytes spotPacket();

// How standard output is buffered: as the C runtime buffers a stream to a
// file when the host sets nothing (a few kilobytes), or with a 1 MB buffer.
enum class Buffering { Default, Large };

// Standard output to /dev/null with the given buffering (two streams on
// /dev/null, `stdout` pointing at the one asked for), the debug switch off,
// and a fresh current directory for any trace file, removed at exit.
void quiet(Buffering buffering = Buffering::Large);

// The write system calls this thread has made so far (the kernel's count):
// read before and after a benchmark's loop, it gives the writes per call.
double writeCalls();
// Sets the "writes/call" counter from the count read before the loop.
void countWrites(benchmark::State& state, double before);

// The baseline: lzo1z_decompress_safe of every compressed block of the
// packet, back to back into a scratch buffer, up to the first uncompressed
// one.
void BareOf(benchmark::State& state, const tk::synth::Bytes& packet);
// One bare decompression of the compressed blocks of `packet` into `scratch`.
size_t BareOf(const tk::synth::Bytes& packet, tk::synth::Bytes& scratch);
inline void Bare(benchmark::State& state, bool cmLayout) { BareOf(state, typicalPacket(cmLayout)); }

// Calls `call` in the loop of `state`, standard output buffered as asked,
// and counts its write system calls.
template <typename Call>
void Loop(benchmark::State& state, Buffering buffering, Call call) {
    quiet(buffering);
    const double before = writeCalls();
    for (auto _ : state) {
        benchmark::DoNotOptimize(call());
        benchmark::ClobberMemory();
    }
    countWrites(state, before);
}

// What `call` prints on standard output.
std::string printedBy(const std::function<void()>& call);
// The baseline of a reader that prints whatever the debug switch says: bare
// decompression of `packet` plus writing the very bytes the reader prints
// to the same stream in one fwrite, so the ratio shows the cost of the lines
// beyond copying them.
void BarePrinted(benchmark::State& state, const tk::synth::Bytes& packet, const std::string& printed,
                 Buffering buffering);

}  // namespace bench_support
