// Hostile packets through every column reader version, packet, scratch and
// table each fenced right behind the capacity stated to hosts: a byte read
// or written past it stops the test. The result never leaves 0 to 30.
#include <gtest/gtest.h>

#include <cstring>

#include "exports/mbp/reader_expect.h"
#include "support/hostile_packets.h"
#include "support/library.h"
#include "support/stdout_capture.h"

namespace {

using namespace reader_tests;
using test_support::FencedArea;

using Reader = int32_t(const char*, char*, int32_t, int32_t, int32_t, void*);
using Ltp2Fn = int32_t(const char*, char*, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t);

// Table sizes per reader and version; full carries the current versions,
// mbp-only and minimal the older ones.
struct Sized {
    const char* name;
    size_t full, mbpOnly, minimal;  // 0: not exported
};
// Each row gives a reader's table size in bytes under the full, mbp-only and minimal profiles.
// runAll picks the column by comparing the profile name, so adding a profile needs both a new
// column here and a new branch there.
constexpr Sized kReaders[] = {
    {"GetLTP", 240, 240, 240},     {"GetLTPEQ", 240, 240, 240},    {"GetLtpLtqVtt", 480, 480, 0},
    {"GetMBP", 3630, 3630, 0},     {"GetMBPEQ", 3630, 3510, 0},    {"GetBuySell", 720, 480, 480},
    {"GetBuySellEQ", 600, 480, 0}, {"GetIvAnalysis", 720, 720, 0}, {"GetIvAnalysisEQ", 720, 720, 0},
};

class HostileReaders : public ::testing::Test {
protected:
    // Pushes one packet through every exported reader and through GetLTP2, in each of the three
    // profiles and with the debug switch at 0 and then 1. Each call gets a freshly loaded packet
    // and a new fenced table, so one call's output cannot feed the next.
    void runAll(const Bytes& p) {
        for (const char* profile : {"full", "mbp-only", "minimal"}) {
            test_support::Library lib(profile);
            for (int debug : {0, 1}) {
                lib.setPrintDebug(debug);
                for (const Sized& r : kReaders) {
                    const size_t size = std::string(profile) == "full"       ? r.full
                                        : std::string(profile) == "mbp-only" ? r.mbpOnly
                                                                             : r.minimal;
                    // A size of 0 marks a reader that this profile does not export, so it is never
                    // bound.
                    if (size == 0) continue;
                    load(p);
                    // The table is fenced right behind the size listed for this reader and
                    // profile, so writing even one row beyond the declared table stops the test.
                    FencedArea table(size);
                    // Trace output is captured so that it stays out of the test log; the text
                    // take() returns is dropped.
                    test_support::StdoutCapture quiet;
                    const int32_t rows = lib.bind<Reader>(r.name)(packet.chars(), scratch.chars(),
                                                                  7208, 0, 0, table.data());
                    quiet.take();
                    EXPECT_GE(rows, 0) << r.name << " " << profile;
                    EXPECT_LE(rows, 30) << r.name << " " << profile;
                }
                // GetLTP2 takes two int32 tables of 240 bytes each plus a trailing flag, so it
                // does not fit the Reader signature and is run apart, once with the flag at 0 and
                // once at 1.
                for (int32_t cm : {0, 1}) {
                    load(p);
                    FencedArea fo(240), cmTable(240);
                    test_support::StdoutCapture quiet;
                    const int32_t rows =
                        lib.bind<Ltp2Fn>("GetLTP2")(packet.chars(), scratch.chars(), 7208, 0, 0,
                                                    reinterpret_cast<int32_t*>(fo.data()),
                                                    reinterpret_cast<int32_t*>(cmTable.data()), cm);
                    quiet.take();
                    EXPECT_GE(rows, 0);
                    EXPECT_LE(rows, 30);
                }
            }
            // Leaves the debug switch at 1 before this profile's library is released.
            lib.setPrintDebug(1);
        }
    }

    // The whole packet area is zeroed first and then at most its capacity is copied in. A hostile
    // packet longer than TICKORA_PACKET_CAPACITY is cut short, and a shorter one is followed by
    // zeros rather than by the previous packet's bytes.
    void load(const Bytes& p) {
        std::memset(packet.data(), 0, packet.size());
        std::memcpy(packet.data(), p.data(), std::min(p.size(), packet.size()));
    }

    TempCwd cwd;  // GetBuySell's trace file
    FencedArea packet{TICKORA_PACKET_CAPACITY, 0};
    FencedArea scratch{TICKORA_SCRATCH_CAPACITY};
};

TEST_F(HostileReaders, NoPacketReachesOutsideTheAreas) {
    // Each hostile packet goes through the full matrix of profiles, debug settings and readers.
    for (const Bytes& p : test_support::hostilePackets(8)) runAll(p);
}

}  // namespace
