// Readers running at the same time on buffers of their own, while another
// thread turns the debug switch on and off, built with ThreadSanitizer: no
// data race. The readers of every kind run, the ones that write trace files
// and the receive-and-decode path (which shares the log stream) among them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "exports/mbp/reader_expect.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"
#include "tickora/tickora.h"

namespace {

using test_support::Bytes;

Bytes padded(Bytes p) {
    p.resize(TICKORA_PACKET_CAPACITY, 0);
    return p;
}

// One thread's readers, each on this thread's own buffers.
void readers(int seed, const std::atomic<bool>& stop) {
    using test_support::MbpRecord;
    using test_support::TickerRecord;
    const Bytes mbp = padded(test_support::PacketBuilder()
                                 .compressed(test_support::mbpMessage({MbpRecord::sample(seed)}, false))
                                 .compressed(test_support::tickerMessage({TickerRecord::sample(seed)}, false))
                                 .uncompressed(test_support::spotMessage({{"Alpha 50", seed}}))
                                 .build());
    const char* p = reinterpret_cast<const char*>(mbp.data());
    std::vector<char> scratch(TICKORA_SCRATCH_CAPACITY), out(TICKORA_TICKER_IMAGE_CAPACITY);
    auto* table = reinterpret_cast<int32_t*>(out.data());
    char* s = scratch.data();
    for (int round = 0; round < 30 && !stop; ++round) {
        GetLTP(p, s, 7208, 0, 0, table);
        GetMBP(p, s, 7208, 0, 0, out.data());
        GetBuySell(p, s, 7208, 0, 0, table);
        ProcessMBP(const_cast<char*>(p), s, 7208, reinterpret_cast<TKTABLE*>(out.data()), 0, 0);
        GetTickerAndMarket(p, s, 7202, 0, 0, out.data());
        GetTickerAndMarketNew(p, s, 7202, 0, 1, out.data());
        GetTickerAndMarketNewCM(p, s, 7202, 0, 1, out.data());
        WriteTickerAndMarket(0, p, s);
        GetTrCodesNew(0, p, s, out.data());
        GetTrCodesLzo(p, 0);
        ReadSpotPrice(out.data(), p, 0);
        RecvDataAndProcessMBP(62625, "239.1.2.3", 7208, reinterpret_cast<TKTABLE*>(out.data()), 1, 0, 0);
    }
}

TEST(Races, ReadersAndTheDebugSwitch) {
    reader_tests::TempCwd cwd;
    test_support::StdoutCapture quiet;  // every line, into a file
    std::atomic<bool> stop{false};
    std::thread toggler([&] {
        for (int i = 0; !stop; ++i) setPrintDebug(i & 1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(readers, t + 1, std::cref(stop));
    for (std::thread& t : threads) t.join();
    stop = true;
    toggler.join();
    setPrintDebug(1);
    EXPECT_NE(quiet.take().find("FOUND"), std::string::npos);
}

}  // namespace
