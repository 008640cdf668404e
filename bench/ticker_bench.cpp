// The ticker readers, called through their exports with the debug switch
// off, the ticker log off and standard output to /dev/null, against bare
// lzo1z_decompress_safe of the same packet: four blocks, each a 7202 message
// of seven records in the form the reader reads. GetTickerAndMarketNew and
// GetTickerAndMarketNewCM print the ticker log's name on every call;
// GetTickerAndMarket prints all its lines, so it is also measured against
// bare decompression plus writing the very bytes it prints.
#include "bench_support.h"
#include "ratio_reporter.h"
#include "tickora/tickora.h"

namespace {

using Reader = int32_t(TICKORA_STDCALL*)(const char*, char*, int32_t, int32_t, int32_t, void*);

void Read(benchmark::State& state, Reader reader, bool cm) {
    tkb::quiet();
    const tkt::Bytes packet = tkb::tickerPacket(cm);
    tkt::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    static unsigned char output[TICKORA_TICKER_IMAGE_CAPACITY];
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader(reinterpret_cast<const char*>(packet.data()),
                                        reinterpret_cast<char*>(scratch.data()), 7202, 0, 0,
                                        output));
        benchmark::ClobberMemory();
    }
}

void Bare(benchmark::State& state, bool cm) { tkb::BareOf(state, tkb::tickerPacket(cm)); }

void BareImagePrinted(benchmark::State& state) {
    const tkt::Bytes packet = tkb::tickerPacket(false);
    tkt::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    static unsigned char image[TICKORA_TICKER_IMAGE_CAPACITY];
    const std::string printed = tkb::printedBy([&] {
        GetTickerAndMarket(reinterpret_cast<const char*>(packet.data()),
                           reinterpret_cast<char*>(scratch.data()), 7202, 0, 0, image);
    });
    tkb::BarePrinted(state, packet, printed);
}

BENCHMARK_CAPTURE(Bare, fo, false)->Name("Bare/FoTickerPacket");
BENCHMARK_CAPTURE(Bare, cm, true)->Name("Bare/CmTickerPacket");
BENCHMARK_CAPTURE(Read, cm, GetTickerAndMarketNewCM, true)->Name("GetTickerAndMarketNewCM/CmTickerPacket");
BENCHMARK_CAPTURE(Read, fo, GetTickerAndMarketNew, false)->Name("GetTickerAndMarketNew/FoTickerPacket");
BENCHMARK_CAPTURE(Read, cd, GetTickerAndMarketNewCD, false)->Name("GetTickerAndMarketNewCD/FoTickerPacket");

// The ticker log writer: every record of the packet to the day's log.
void Write(benchmark::State& state) {
    tkb::quiet();
    const tkt::Bytes packet = tkb::tickerPacket(false);
    tkt::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteTickerAndMarket(0, reinterpret_cast<const char*>(packet.data()),
                                                      reinterpret_cast<char*>(scratch.data())));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Write)->Name("WriteTickerAndMarket(ticker log)/FoTickerPacket");
BENCHMARK_CAPTURE(Read, image, GetTickerAndMarket, false)->Name("GetTickerAndMarket/FoTickerPacket");
BENCHMARK(BareImagePrinted)->Name("Bare/FoTickerPacketPrinted");
BENCHMARK_CAPTURE(Read, image, GetTickerAndMarket, false)->Name("GetTickerAndMarket/FoTickerPacketPrinted");

}  // namespace

TICKORA_BENCHMARK_MAIN();
