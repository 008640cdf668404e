// tickora decode to CSV and to JSON lines against the bare walk over the
// same packets: the subcommand's own path (capture reading, the typed
// decoder, the row writer) on a large synthesized capture, rows written to
// /dev/null; the baseline walks each packet, held in memory, with a no-op
// visitor and a silent trace set. All report records per second; JSON's
// ratio over CSV's is what JSON lines cost beyond CSV rows.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "trace/traced_walk.h"
#include "ratio_reporter.h"
#include "feed/capture_writer.h"
#include "rows.h"
#include "synth/sample.h"
#include "scan.h"

namespace {

constexpr size_t kPackets = 40000;

struct Sample {
    std::string path;
    std::vector<tk::synth::SamplePacket> packets;
    uint64_t records = 0;
};

// The capture, written once to a directory of its own (removed at exit),
// and its packets.
const Sample& sample() {
    static const Sample s = [] {
        Sample s;
        char dir[] = "/tmp/tickora-decode-bench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        s.path = std::string(dir) + "/sample.pcap";
        tk::synth::SampleOptions o;
        o.packets = kPackets;
        s.packets = tk::synth::samplePackets(o);
        tk::feed::CaptureWriter w;
        std::string error;
        if (!w.open(s.path, error)) std::abort();
        for (const tk::synth::SamplePacket& p : s.packets)
            w.write(p.time, 0xC000020A, 0xEF010203, 40001, 62625, p.bytes.data(), p.bytes.size());
        if (!w.close()) std::abort();
        static std::string made[2] = {s.path, dir};
        std::atexit([] {
            std::remove(made[0].c_str());
            std::remove(made[1].c_str());
        });
        return s;
    }();
    return s;
}

FILE* devNull() {
    static FILE* f = std::fopen("/dev/null", "w");
    return f;
}

void Decode(benchmark::State& state, tool::RowFormat format) {
    const Sample& s = sample();
    tool::ScanOptions o;
    o.path = s.path;
    o.command = "decode bench";
    uint64_t records = 0;
    for (auto _ : state) {
        tool::RowWriter rows(format, devNull());
        tkd_capture_status summary;
        std::string error;
        if (!tool::scanCapture(o, rows, summary, error) || summary.malformed)
            state.SkipWithError("sample");
        rows.flush();
        records = rows.mbpRows + rows.tickerRows + rows.spotRows;
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

struct NoOp final : tk::WalkVisitor {
    void message(const tk::Message& m) override { benchmark::DoNotOptimize(m.size); }
};

// No trace point prints.
constexpr tk::WalkTrace kSilent{{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, tk::Print::Never};

void Bare(benchmark::State& state) {
    const Sample& s = sample();
    auto scratch = std::make_unique<uint8_t[]>(32767);
    tk::WalkOptions o;
    o.dump = tk::HeaderDump::None;
    o.filtered = false;
    NoOp visitor;
    // The records the decode benchmark writes, for a rate on the same scale.
    static const uint64_t records = [&] {
        tool::ScanOptions so;
        so.path = s.path;
        tool::RowWriter rows(tool::RowFormat::Csv, devNull());
        tkd_capture_status summary;
        std::string error;
        tool::scanCapture(so, rows, summary, error);
        return rows.mbpRows + rows.tickerRows + rows.spotRows;
    }();
    for (auto _ : state) {
        for (const tk::synth::SamplePacket& p : s.packets)
            benchmark::DoNotOptimize(tk::walk(
                {p.bytes.data(), p.bytes.size(), scratch.get(), 32767}, 0, kSilent, o, visitor));
        benchmark::ClobberMemory();
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(Decode, Csv, tool::RowFormat::Csv)
    ->Name("Decode/CsvOfSampleCapture")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Bare)->Name("Bare/CsvOfSampleCapture")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Json, tool::RowFormat::Json)
    ->Name("Decode/JsonOfSampleCapture")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Bare)->Name("Bare/JsonOfSampleCapture")->Unit(benchmark::kMillisecond);

}  // namespace

TICKORA_BENCHMARK_MAIN();
