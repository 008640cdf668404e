/*
 * Builds zero-padded synthesized packets, sends standard output to /dev/null, and measures the
 * baseline of bare LZO1Z decompression. quiet() does its setup once per process; later calls only
 * point stdout at the chosen stream. Loop, BarePrinted and printedBy each call quiet() before they
 * measure or capture output. BareOf reads the block count and block lengths from the packet's
 * big-endian header fields.
 */
#include "bench_support.h"

#include <lzo/lzo1z.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tickora/tickora.h"

namespace bench_support {

tk::synth::Bytes typicalPacket(bool cm) {
    tk::synth::PacketBuilder b;
    // Sample indices run 0,1 then 2,3, so all four records differ.
    for (int i = 0; i < 2; ++i)
        b.compressed(tk::synth::mbpMessage(
            {tk::synth::MbpRecord::sample(2 * i), tk::synth::MbpRecord::sample(2 * i + 1)}, cm));
    tk::synth::Bytes p = b.build();
    p.resize(TICKORA_PACKET_CAPACITY, 0);
    return p;
}

tk::synth::Bytes spotPacket() {
    tk::synth::PacketBuilder b;
    for (int i = 0; i < 2; ++i)
        b.compressed(tk::synth::mbpMessage(
            {tk::synth::MbpRecord::sample(2 * i), tk::synth::MbpRecord::sample(2 * i + 1)}, false));
    std::vector<tk::synth::SpotRecord> prices;
    for (int i = 0; i < 10; ++i) prices.push_back({"Index " + std::to_string(i), 100000 + 37 * i});
    b.uncompressed(tk::synth::spotMessage(prices));
    tk::synth::Bytes p = b.build();
    p.resize(TICKORA_PACKET_CAPACITY, 0);
    return p;
}

tk::synth::Bytes tickerPacket(bool cm, int blocks, int perBlock) {
    tk::synth::PacketBuilder b;
    for (int i = 0; i < blocks; ++i) {
        std::vector<tk::synth::TickerRecord> records;
        for (int k = 0; k < perBlock; ++k)
            records.push_back(tk::synth::TickerRecord::sample(perBlock * i + k));
        b.compressed(tk::synth::tickerMessage(records, cm));
    }
    tk::synth::Bytes p = b.build();
    p.resize(TICKORA_PACKET_CAPACITY, 0);
    return p;
}

void quiet(Buffering buffering) {
    // The process's own standard output keeps the C runtime's buffering; the
    // second stream has a 1 MB buffer.
    static FILE* const host = stdout;
    static FILE* large = nullptr;
    // The lambda runs on the first call only. Freopening the host stream sends the real standard
    // output to /dev/null too.
    static bool done = [] {
        std::freopen("/dev/null", "w", host);
        large = std::fopen("/dev/null", "w");
        static char buffer[1 << 20];
        std::setvbuf(large, buffer, _IOFBF, sizeof buffer);
        setPrintDebug(0);
        // The files the readers write grow with every iteration: they go to a
        // directory of their own, removed when the benchmarks end.
        static char dir[] = "/tmp/tickora-bench-XXXXXX";
        // If either step fails, the current directory stays as it was and no cleanup is
        // registered. dir is static so the captureless exit handler can reach it.
        if (mkdtemp(dir) && chdir(dir) == 0)
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(dir, ignored);
            });
        return true;
    }();
    (void)done;
    // Flushing first writes out bytes still pending in the outgoing stream, so they are not left
    // behind when stdout switches.
    std::fflush(stdout);
    stdout = buffering == Buffering::Default ? host : large;
}

double writeCalls() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    double value = 0;
    // Each line reads as a key such as "syscw:" and a number. A missing file or key gives 0.
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return 0;
}

void countWrites(benchmark::State& state, double before) {
    // A run with zero iterations would divide by zero, so it sets no counter.
    if (state.iterations() > 0)
        state.counters["writes/call"] = (writeCalls() - before) / static_cast<double>(state.iterations());
}

size_t BareOf(const tk::synth::Bytes& packet, tk::synth::Bytes& scratch) {
    // Bytes 2 and 3 hold the block count; with 0x00 0x02 the loop walks two blocks.
    const int blocks = packet[2] << 8 | packet[3];
    size_t pos = 4, out = 0;
    for (int i = 0; i < blocks; ++i) {
        const size_t len = packet[pos] << 8 | packet[pos + 1];
        // A length of 0, or one with the top bit set, ends the walk.
        if (len == 0 || len >= 0x8000) break;
        // On entry, size is the room left in scratch; the call replaces it with the bytes it
        // produced.
        lzo_uint size = scratch.size() - out;
        lzo1z_decompress_safe(packet.data() + pos + 2, len, scratch.data() + out, &size, nullptr);
        out += size;
        pos += 2 + len;
    }
    return out;
}

void BareOf(benchmark::State& state, const tk::synth::Bytes& packet) {
    quiet();
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BareOf(packet, scratch));
        benchmark::ClobberMemory();
    }
}

std::string printedBy(const std::function<void()>& call) {
    quiet();
    std::fflush(stdout);
    char* buffer = nullptr;
    size_t size = 0;
    // stdout is swapped to this in-memory stream so the call's output is captured.
    FILE* memory = open_memstream(&buffer, &size);
    FILE* saved = stdout;
    stdout = memory;
    call();
    // Flushing before stdout is restored puts all of the call's output into the buffer, and size
    // then counts it.
    std::fflush(stdout);
    stdout = saved;
    std::fclose(memory);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

void BarePrinted(benchmark::State& state, const tk::synth::Bytes& packet, const std::string& printed,
                 Buffering buffering) {
    tk::synth::Bytes scratch(TICKORA_SCRATCH_CAPACITY);
    Loop(state, buffering, [&] {
        BareOf(packet, scratch);
        // A single fwrite of the captured bytes gives the floor that the reader's own printing is
        // compared with.
        return std::fwrite(printed.data(), 1, printed.size(), stdout);
    });
    state.counters["bytes printed"] = static_cast<double>(printed.size());
}

}  // namespace bench_support
