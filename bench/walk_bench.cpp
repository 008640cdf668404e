// The walk with a no-op visitor and the debug switch off, against bare
// lzo1z_decompress_safe of the same blocks, over a typical market-by-price
// packet and a typical ticker packet. Standard output goes to /dev/null (the
// found lines still print). The typed decoder over the typical packet, its
// records handed to a sink that only takes them, against the same baseline.
#include "trace/traced_walk.h"
#include "decode/decode.h"
#include "bench_support.h"
#include "ratio_reporter.h"
#include "tickora/tickora.h"

#include <memory>

namespace {

struct NoOp final : tk::WalkVisitor {
    void message(const tk::Message& m) override { benchmark::DoNotOptimize(m.size); }
};

constexpr tk::WalkTrace kTrace{
    {tk::Print::Debug, "\nProcessMBP:START\n"},
    {tk::Print::Debug, "\tProcessMBP: %c %i  packets %i\n"},
    {tk::Print::Debug, "\t\tProcessMBP: compresed len should be > 0 %i %i\n"},
    {tk::Print::Always, "\t\tProcessMBP: SKIPPING UNcompresed packets\n"},
    {tk::Print::Debug, "\t\tProcessMBP:lzoing.. "},
    {tk::Print::Debug, "\t\tProcessMBP:ssize %i errcode %i\n"},
    {tk::Print::Always, "\t\tProcessMBP:FOUND trcode %i\n"},
    {tk::Print::Always, "\t\tProcessMBP:differnt trcode %i == %i\n"},
    {tk::Print::Debug, "\t\tProcessMBP:final uncompress size%i \n"},
    {tk::Print::Debug, "ProcessMBP:DONE\n"},
};

void Walk(benchmark::State& state, const tk::synth::Bytes& packet, int32_t filter) {
    bench_support::quiet();
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    NoOp visitor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tk::walk({packet.data(), packet.size(), scratch.data(), scratch.size()},
                                          filter, kTrace, {}, visitor));
        benchmark::ClobberMemory();
    }
}

// Takes every record and message without looking further.
struct Taker final : tk::decode::Sink {
    void message(const tk::decode::MessageInfo& m) override { benchmark::DoNotOptimize(&m); }
    void mbp(const tk::decode::MessageInfo&, const tk::decode::MbpRecord& r) override {
        benchmark::DoNotOptimize(&r);
    }
    void ticker(const tk::decode::MessageInfo&, const tk::decode::TickerRecord& r) override {
        benchmark::DoNotOptimize(&r);
    }
};

void Decode(benchmark::State& state, const tk::synth::Bytes& packet, tk::decode::Layout layout) {
    bench_support::quiet();
    auto scratch = std::make_unique<tk::decode::Scratch>();
    Taker sink;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tk::decode::decodePacket(packet.data(), packet.size(), layout, sink, *scratch));
        benchmark::ClobberMemory();
    }
}

void Bare(benchmark::State& state, const tk::synth::Bytes& packet) { bench_support::BareOf(state, packet); }

BENCHMARK_CAPTURE(Walk, mbp, bench_support::typicalPacket(false), 7208)->Name("Walk/MbpPacket");
BENCHMARK_CAPTURE(Bare, mbp, bench_support::typicalPacket(false))->Name("Bare/MbpPacket");
BENCHMARK_CAPTURE(Decode, mbp, bench_support::typicalPacket(false), tk::decode::Layout::FO)
    ->Name("DecodePacket/MbpPacket");
BENCHMARK_CAPTURE(Walk, ticker, bench_support::tickerPacket(true), 7202)->Name("Walk/CmTickerPacket");
BENCHMARK_CAPTURE(Bare, ticker, bench_support::tickerPacket(true))->Name("Bare/CmTickerPacket");

}  // namespace

TICKORA_BENCHMARK_MAIN();
