// The walk with a no-op visitor and the debug switch off, against bare
// lzo1z_decompress_safe of the same blocks, over a typical market-by-price
// packet. Standard output goes to /dev/null (the found lines still print).
#include <lzo/lzo1z.h>

#include <cstdio>

#include "core/walk.h"
#include "frame/debug.h"
#include "ratio_reporter.h"
#include "support/packet_builder.h"
#include "tickora/tickora.h"

namespace {

// Four blocks, each a 7208 message of two F&O records.
tkt::Bytes typicalPacket() {
    tkt::PacketBuilder b;
    for (int i = 0; i < 4; ++i)
        b.compressed(tkt::mbpMessage({tkt::MbpRecord::sample(2 * i), tkt::MbpRecord::sample(2 * i + 1)},
                                     false));
    tkt::Bytes p = b.build();
    p.resize(TICKORA_PACKET_CAPACITY, 0);
    return p;
}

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

void quiet() {
    static bool done = [] {
        std::freopen("/dev/null", "w", stdout);
        static char buffer[1 << 20];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        tk::gDebugSwitch = 0;
        return true;
    }();
    (void)done;
}

void Walk_MbpPacket(benchmark::State& state) {
    quiet();
    tkt::Bytes packet = typicalPacket();
    tkt::Bytes scratch(32767);
    NoOp visitor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tk::walk({packet.data(), packet.size(), scratch.data(), scratch.size()},
                                          7208, kTrace, {}, visitor));
        benchmark::ClobberMemory();
    }
}

void Bare_MbpPacket(benchmark::State& state) {
    quiet();
    tkt::Bytes packet = typicalPacket();
    tkt::Bytes scratch(32767);
    const int blocks = packet[2] << 8 | packet[3];
    for (auto _ : state) {
        size_t pos = 4, out = 0;
        for (int i = 0; i < blocks; ++i) {
            const size_t len = packet[pos] << 8 | packet[pos + 1];
            lzo_uint size = scratch.size() - out;
            lzo1z_decompress_safe(packet.data() + pos + 2, len, scratch.data() + out, &size, nullptr);
            out += size;
            pos += 2 + len;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Walk_MbpPacket)->Name("Walk/MbpPacket");
BENCHMARK(Bare_MbpPacket)->Name("Bare/MbpPacket");

}  // namespace

TICKORA_BENCHMARK_MAIN();
