// Each column reader, called through its export with the debug switch off
// and standard output to /dev/null, against bare lzo1z_decompress_safe of the
// same packet: two blocks, each a 7208 message of two records, in the F&O
// or the CM layout as the reader reads. GetBuySell also appends its packet
// trace file (in a directory of its own), so it is shown apart.
#include "bench_support.h"
#include "ratio_reporter.h"
#include "tickora/tickora.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench_support::Bare;
using bench_support::quiet;
using bench_support::typicalPacket;

using Reader = int32_t(TICKORA_STDCALL*)(const char*, char*, int32_t, int32_t, int32_t, int32_t*);

void Read(benchmark::State& state, Reader reader, bool cm) {
    quiet();
    const tk::synth::Bytes packet = typicalPacket(cm);
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    alignas(4) unsigned char table[TICKORA_DEPTH_TABLE_BYTES];
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader(reinterpret_cast<const char*>(packet.data()),
                                        reinterpret_cast<char*>(scratch.data()), 7208, 0, 0,
                                        reinterpret_cast<int32_t*>(table)));
        benchmark::ClobberMemory();
    }
}

int32_t TICKORA_STDCALL ltp2Fo(const char* p, char* s, int32_t f, int32_t a, int32_t b,
                               int32_t* t) {
    return GetLTP2(p, s, f, a, b, t, t, 0);
}
int32_t TICKORA_STDCALL ltp2Cm(const char* p, char* s, int32_t f, int32_t a, int32_t b,
                               int32_t* t) {
    return GetLTP2(p, s, f, a, b, t, t, 1);
}
int32_t TICKORA_STDCALL getMbp(const char* p, char* s, int32_t f, int32_t a, int32_t b,
                               int32_t* t) {
    return GetMBP(p, s, f, a, b, t);
}
int32_t TICKORA_STDCALL getMbpEq(const char* p, char* s, int32_t f, int32_t a, int32_t b,
                                 int32_t* t) {
    return GetMBPEQ(p, s, f, a, b, t);
}

// ProcessMBP prints 40 depth lines and a banner per record whatever the
// debug switch says, GetMBP a ClosingPrice line per row: each is measured
// against its floor, bare decompression plus writing the very bytes it
// prints to the same stream, with the C runtime's default buffering of
// standard output and with a 1 MB buffer.
using bench_support::Buffering;

int32_t process(decltype(&ProcessMBP) reader, const tk::synth::Bytes& packet, tk::synth::Bytes& scratch,
                std::vector<unsigned char>& records) {
    return reader(const_cast<char*>(reinterpret_cast<const char*>(packet.data())),
                  reinterpret_cast<char*>(scratch.data()), 7208,
                  reinterpret_cast<TKTABLE*>(records.data()), 0, 0);
}

void Process(benchmark::State& state, decltype(&ProcessMBP) reader, bool cm, Buffering b) {
    const tk::synth::Bytes packet = typicalPacket(cm);
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    std::vector<unsigned char> records(TICKORA_TKTABLE_CAPACITY);
    bench_support::Loop(state, b, [&] { return process(reader, packet, scratch, records); });
}

void ProcessFloor(benchmark::State& state, decltype(&ProcessMBP) reader, bool cm, Buffering b) {
    const tk::synth::Bytes packet = typicalPacket(cm);
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    std::vector<unsigned char> records(TICKORA_TKTABLE_CAPACITY);
    bench_support::BarePrinted(state, packet, bench_support::printedBy([&] { process(reader, packet, scratch, records); }), b);
}

void MbpFloor(benchmark::State& state, Buffering b) {
    const tk::synth::Bytes packet = typicalPacket(false);
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    alignas(4) unsigned char table[TICKORA_DEPTH_TABLE_BYTES];
    bench_support::BarePrinted(state, packet, bench_support::printedBy([&] {
        getMbp(reinterpret_cast<const char*>(packet.data()), reinterpret_cast<char*>(scratch.data()),
               7208, 0, 0, reinterpret_cast<int32_t*>(table));
    }), b);
}

void MbpPrinted(benchmark::State& state, Buffering b) {
    const tk::synth::Bytes packet = typicalPacket(false);
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    alignas(4) unsigned char table[TICKORA_DEPTH_TABLE_BYTES];
    bench_support::Loop(state, b, [&] {
        return getMbp(reinterpret_cast<const char*>(packet.data()),
                      reinterpret_cast<char*>(scratch.data()), 7208, 0, 0,
                      reinterpret_cast<int32_t*>(table));
    });
}

#define TICKORA_FLOORED(buffering, suffix)                                                          \
    BENCHMARK_CAPTURE(ProcessFloor, fo, ProcessMBP, false, buffering)                              \
        ->Name("Bare/FoPacketPrinted" suffix);                                                     \
    BENCHMARK_CAPTURE(Process, fo, ProcessMBP, false, buffering)                                   \
        ->Name("ProcessMBP/FoPacketPrinted" suffix);                                               \
    BENCHMARK_CAPTURE(ProcessFloor, cm, ProcessMBP_CM, true, buffering)                            \
        ->Name("Bare/CmPacketPrinted" suffix);                                                     \
    BENCHMARK_CAPTURE(Process, cm, ProcessMBP_CM, true, buffering)                                 \
        ->Name("ProcessMBP_CM/CmPacketPrinted" suffix);                                            \
    BENCHMARK_CAPTURE(MbpFloor, fo, buffering)->Name("Bare/FoPacketClosingPrices" suffix);         \
    BENCHMARK_CAPTURE(MbpPrinted, fo, buffering)->Name("GetMBP/FoPacketClosingPrices" suffix)
TICKORA_FLOORED(Buffering::Default, "(default buffer)");
TICKORA_FLOORED(Buffering::Large, "(1 MB buffer)");

BENCHMARK_CAPTURE(Process, fo, ProcessMBP, false, Buffering::Large)->Name("ProcessMBP/FoPacket");
BENCHMARK_CAPTURE(Process, cm, ProcessMBP_CM, true, Buffering::Large)->Name("ProcessMBP_CM/CmPacket");
BENCHMARK_CAPTURE(Bare, fo, false)->Name("Bare/FoPacket");
BENCHMARK_CAPTURE(Bare, cm, true)->Name("Bare/CmPacket");
BENCHMARK_CAPTURE(Read, ltp, GetLTP, false)->Name("GetLTP/FoPacket");
BENCHMARK_CAPTURE(Read, ltpEq, GetLTPEQ, true)->Name("GetLTPEQ/CmPacket");
BENCHMARK_CAPTURE(Read, ltp2Fo, ltp2Fo, false)->Name("GetLTP2(F&O)/FoPacket");
BENCHMARK_CAPTURE(Read, ltp2Cm, ltp2Cm, true)->Name("GetLTP2(CM)/CmPacket");
BENCHMARK_CAPTURE(Read, ltpLtqVtt, GetLtpLtqVtt, true)->Name("GetLtpLtqVtt/CmPacket");
BENCHMARK_CAPTURE(Read, mbp, getMbp, false)->Name("GetMBP/FoPacket");
BENCHMARK_CAPTURE(Read, mbpEq, getMbpEq, true)->Name("GetMBPEQ/CmPacket");
BENCHMARK_CAPTURE(Read, buySellEq, GetBuySellEQ, true)->Name("GetBuySellEQ/CmPacket");
BENCHMARK_CAPTURE(Read, iv, GetIvAnalysis, false)->Name("GetIvAnalysis/FoPacket");
BENCHMARK_CAPTURE(Read, ivEq, GetIvAnalysisEQ, true)->Name("GetIvAnalysisEQ/CmPacket");
BENCHMARK_CAPTURE(Read, buySell, GetBuySell, false)->Name("GetBuySell(trace file)/FoPacket");

// The code lists over the typical packet, writing no file.
void Codes(benchmark::State& state, bool textList) {
    quiet();
    const tk::synth::Bytes packet = typicalPacket(false);
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    static char text[TICKORA_CODE_TEXT_BYTES];
    const char* p = reinterpret_cast<const char*>(packet.data());
    char* s = reinterpret_cast<char*>(scratch.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(textList ? GetTrCodesNew(0, p, s, text) : GetTrCodes(0, p, s));
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(Codes, list, false)->Name("GetTrCodes/FoPacket");
BENCHMARK_CAPTURE(Codes, text, true)->Name("GetTrCodesNew/FoPacket");

// The spot-price readers over the spot packet: they step over its two
// compressed blocks and read the uncompressed message in place, so bare
// decompression of the two blocks is what they save. DumpSpotPrice and
// GetTrCodesLzo write files (in a directory of their own).
void Bare(benchmark::State& state) { bench_support::BareOf(state, bench_support::spotPacket()); }
void Spot(benchmark::State& state, int reader) {
    quiet();
    const tk::synth::Bytes packet = bench_support::spotPacket();
    static char text[TICKORA_SPOT_TEXT_CAPACITY];
    const char* p = reinterpret_cast<const char*>(packet.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader == 0   ? ReadSpotPrice(text, p, 0)
                                 : reader == 1 ? DumpSpotPrice("", p, 0)
                                               : GetTrCodesLzo(p, 0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Bare)->Name("Bare/SpotPacket");
BENCHMARK_CAPTURE(Spot, read, 0)->Name("ReadSpotPrice/SpotPacket");
BENCHMARK_CAPTURE(Spot, dump, 1)->Name("DumpSpotPrice(file)/SpotPacket");
BENCHMARK_CAPTURE(Spot, log, 2)->Name("GetTrCodesLzo(trace file)/SpotPacket");

}  // namespace

TICKORA_BENCHMARK_MAIN();
