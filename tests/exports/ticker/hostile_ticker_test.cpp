// Hostile packets through every ticker reader version, with the debug switch
// off and on and the ticker log on: packet, scratch buffer and output area
// each fenced right behind the capacity stated to hosts, so a byte read or
// written past it stops the test. The scratch buffer is handed over without
// a zero byte, so its leading text runs to the end of its capacity.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hostile_packets.h"
#include "exports/ticker/ticker_expect.h"

namespace {

using namespace ticker_tests;
using test_support::FencedArea;

class HostileTicker : public ::testing::Test {
protected:
    void load(const Bytes& p) {
        std::memset(packet.data(), 0, packet.size());
        std::memcpy(packet.data(), p.data(), std::min(p.size(), packet.size()));
        std::memset(scratch.data(), kSentinel, scratch.size());
    }

    void runAll(const test_support::Library& lib, const Bytes& p) {
        for (int debug : {0, 1}) {
            lib.setPrintDebug(debug);
            for (Reader r : {Reader::Market, Reader::New, Reader::NewCD, Reader::NewCM}) {
                load(p);
                FencedArea area(areaBytes(r), kSentinel);
                test_support::StdoutCapture quiet;
                const int32_t result = lib.bind<TickerFn>(exportName(r))(
                    packet.chars(), scratch.chars(), 7202, 0, 1, area.data());
                quiet.take();
                EXPECT_GE(result, 0) << exportName(r);
                if (r == Reader::Market) {
                    // The image holds the last matching message and its count,
                    // or is untouched and the result 0.
                    uint16_t n;
                    std::memcpy(&n, area.data() + 40, 2);
                    if (area.data()[40] == kSentinel && area.data()[41] == kSentinel)
                        EXPECT_TRUE(result == 0 || result == n);
                    else
                        EXPECT_EQ(result, n);
                    EXPECT_LE(result, TICKORA_TICKER_IMAGE_MAX_RECORDS);
                } else {
                    EXPECT_LE(result, TICKORA_TICKER_ENTRIES) << exportName(r);
                }
                clearLogs();
            }
            load(p);
            test_support::StdoutCapture quiet;
            const int32_t logged =
                lib.bind<WriteFn>("WriteTickerAndMarket")(0, packet.chars(), scratch.chars());
            quiet.take();
            EXPECT_GE(logged, 0);
            clearLogs();
        }
        lib.setPrintDebug(1);
    }

    void clearLogs() {
        for (const std::string& f : filesIn(cwd.path())) std::remove((cwd.path() + "/" + f).c_str());
    }

    reader_tests::TempCwd cwd;
    FencedArea packet{TICKORA_PACKET_CAPACITY, 0};
    FencedArea scratch{TICKORA_SCRATCH_CAPACITY};
};

TEST_F(HostileTicker, NoPacketReachesOutsideTheAreas) {
    const std::vector<Bytes> corpus = test_support::hostilePackets(8);
    for (const char* profile : {"full", "ticker-lite"}) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        for (size_t i = 0; i < corpus.size(); ++i) {
            SCOPED_TRACE("packet " + std::to_string(i));
            runAll(lib, corpus[i]);
        }
    }
}

// A record count far beyond the block, and a message as large as the
// scratch buffer holds: every reader takes the records that lie in the
// block, the table readers the first 30 of them, and the image fills its
// capacity to the last byte.
TEST_F(HostileTicker, RecordCountsBeyondTheBlockAndTheLargestMessage) {
    static constexpr int kCmMaxRecords = (TICKORA_SCRATCH_CAPACITY - 50) / TICKORA_TICKER_RECORD_SIZE_CM;
    const Scenario cases[] = {
        {"record count far beyond the block", 7202,
         [](bool cm) { return Pkt{'2', {}, {announcing(records(1, 2), cm, 0xFFF0, 0)}}; }},
        {"as many records as the scratch buffer holds", 7202,
         [](bool cm) {
             return Pkt{'2',
                        {},
                        {ticker(test_support::repeatingTickerRecords(
                                    cm ? kCmMaxRecords : TICKORA_TICKER_IMAGE_MAX_RECORDS),
                                cm)}};
         }},
    };
    ASSERT_EQ(Walk(cases[1].make(false)).lastSize, TICKORA_TICKER_IMAGE_CAPACITY + 8);
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        const bool lite = profile == "ticker-lite";
        for (const Scenario& s : cases)
            for (int debug : {0, 1})
                for (Version v : {Version{Reader::Market, false}, Version{Reader::Write, false},
                                  Version{Reader::New, lite}, Version{Reader::NewCD, lite},
                                  Version{Reader::NewCM, lite}})
                    if (!expectScenario(lib, v, s, cwd.path(), 1, debug))
                        GTEST_SKIP() << "midnight passed during a call";
    }
}

}  // namespace
