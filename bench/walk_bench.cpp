// The walk with a no-op visitor and the debug switch off, against bare
// lzo1z_decompress_safe of the same blocks, over a typical market-by-price
// packet. Standard output goes to /dev/null (the found lines still print).
#include "core/walk.h"
#include "bench_support.h"
#include "ratio_reporter.h"
#include "tickora/tickora.h"

namespace {

using tkb::Bare;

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

void Walk_MbpPacket(benchmark::State& state) {
    tkb::quiet();
    tkt::Bytes packet = tkb::typicalPacket(false);
    tkt::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    NoOp visitor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tk::walk({packet.data(), packet.size(), scratch.data(), scratch.size()},
                                          7208, kTrace, {}, visitor));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Walk_MbpPacket)->Name("Walk/MbpPacket");
BENCHMARK_CAPTURE(Bare, fo, false)->Name("Bare/MbpPacket");

}  // namespace

TICKORA_BENCHMARK_MAIN();
