// The ticker readers, called through their exports with the debug switch
// off, the ticker log off and standard output to /dev/null, against bare
// lzo1z_decompress_safe of the same packet: four blocks, each a 7202 message
// of seven records in the form the reader reads (GetTickerAndMarketNewCM
// also over two blocks of twenty).
#include "bench_support.h"
#include "ratio_reporter.h"
#include "tickora/tickora.h"

namespace {

using Reader = int32_t(TICKORA_STDCALL*)(const char*, char*, int32_t, int32_t, int32_t, void*);

void Read(benchmark::State& state, Reader reader, const tk::synth::Bytes& packet) {
    bench_support::quiet();
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    static unsigned char output[TICKORA_TICKER_IMAGE_CAPACITY];
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader(reinterpret_cast<const char*>(packet.data()),
                                        reinterpret_cast<char*>(scratch.data()), 7202, 0, 0,
                                        output));
        benchmark::ClobberMemory();
    }
}

void Bare(benchmark::State& state, const tk::synth::Bytes& packet) { bench_support::BareOf(state, packet); }

BENCHMARK_CAPTURE(Bare, fo, bench_support::tickerPacket(false))->Name("Bare/FoTickerPacket");
BENCHMARK_CAPTURE(Bare, cm, bench_support::tickerPacket(true))->Name("Bare/CmTickerPacket");
BENCHMARK_CAPTURE(Bare, cm20, bench_support::tickerPacket(true, 2, 20))->Name("Bare/CmTicker20Packet");
BENCHMARK_CAPTURE(Bare, fo20, bench_support::tickerPacket(false, 2, 20))->Name("Bare/FoTicker20Packet");
BENCHMARK_CAPTURE(Read, cm, GetTickerAndMarketNewCM, bench_support::tickerPacket(true))->Name("GetTickerAndMarketNewCM/CmTickerPacket");
BENCHMARK_CAPTURE(Read, cm20, GetTickerAndMarketNewCM, bench_support::tickerPacket(true, 2, 20))->Name("GetTickerAndMarketNewCM/CmTicker20Packet");
BENCHMARK_CAPTURE(Read, fo, GetTickerAndMarketNew, bench_support::tickerPacket(false))->Name("GetTickerAndMarketNew/FoTickerPacket");
BENCHMARK_CAPTURE(Read, cd, GetTickerAndMarketNewCD, bench_support::tickerPacket(false))->Name("GetTickerAndMarketNewCD/FoTickerPacket");

// The ticker log writer: every record of the packet to the day's log.
void Write(benchmark::State& state) {
    bench_support::quiet();
    const tk::synth::Bytes packet = bench_support::tickerPacket(false);
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteTickerAndMarket(0, reinterpret_cast<const char*>(packet.data()),
                                                      reinterpret_cast<char*>(scratch.data())));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Write)->Name("WriteTickerAndMarket(ticker log)/FoTickerPacket");

// The readers that print whatever the debug switch says, against their
// floor: bare decompression plus writing the very bytes they print to the
// same stream, with the C runtime's default buffering of standard output and
// with a 1 MB buffer. GetTickerAndMarket prints every line of the packet
// (two 20-record messages); GetTickerAndMarketNew its few lines per call.
using bench_support::Buffering;

int32_t call(Reader reader, const tk::synth::Bytes& packet, tk::synth::Bytes& scratch) {
    static unsigned char output[TICKORA_TICKER_IMAGE_CAPACITY];
    return reader(reinterpret_cast<const char*>(packet.data()), reinterpret_cast<char*>(scratch.data()),
                  7202, 0, 0, output);
}

void Printed(benchmark::State& state, Reader reader, const tk::synth::Bytes& packet, Buffering b) {
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    bench_support::Loop(state, b, [&] { return call(reader, packet, scratch); });
}

void Floor(benchmark::State& state, Reader reader, const tk::synth::Bytes& packet, Buffering b) {
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    bench_support::BarePrinted(state, packet, bench_support::printedBy([&] { call(reader, packet, scratch); }), b);
}

#define TICKORA_FLOORED(buffering, suffix)                                                         \
    BENCHMARK_CAPTURE(Floor, image, GetTickerAndMarket, bench_support::tickerPacket(false, 2, 20), buffering) \
        ->Name("Bare/FoTicker20PacketPrinted" suffix);                                            \
    BENCHMARK_CAPTURE(Printed, image, GetTickerAndMarket, bench_support::tickerPacket(false, 2, 20), buffering) \
        ->Name("GetTickerAndMarket/FoTicker20PacketPrinted" suffix);                              \
    BENCHMARK_CAPTURE(Floor, fo, GetTickerAndMarketNew, bench_support::tickerPacket(false), buffering)      \
        ->Name("Bare/FoTickerPacketPrinted" suffix);                                              \
    BENCHMARK_CAPTURE(Printed, fo, GetTickerAndMarketNew, bench_support::tickerPacket(false), buffering)    \
        ->Name("GetTickerAndMarketNew/FoTickerPacketPrinted" suffix)
TICKORA_FLOORED(Buffering::Default, "(default buffer)");
TICKORA_FLOORED(Buffering::Large, "(1 MB buffer)");

}  // namespace

TICKORA_BENCHMARK_MAIN();
