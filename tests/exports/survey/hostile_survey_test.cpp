// Hostile packets through the code lists, the spot-price readers and the
// capture, with the debug switch off and on: packet, scratch buffer, code
// list text and spot-price text each fenced right behind the capacity stated
// to hosts, so a byte read or written past it stops the test. What comes out
// still has the shape the exports state.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hostile_packets.h"
#include "exports/survey/survey_expect.h"

namespace {

using namespace survey_tests;

class HostileSurvey : public ::testing::Test {
protected:
    void codeLists(const Bytes& p) {
        FencedArea scratch(TICKORA_SCRATCH_CAPACITY), text(TICKORA_CODE_TEXT_BYTES, kSentinel);
        test_support::StdoutCapture quiet;
        EXPECT_EQ(full.bind<TrCodesFn>("GetTrCodes")(0, packet.load(p), scratch.chars()), 1);
        EXPECT_EQ(full.bind<TrCodesNewFn>("GetTrCodesNew")(0, packet.load(p), scratch.chars(),
                                                           text.chars()),
                  1);
        quiet.take();
        // The text, then zero bytes to the end of the area.
        const std::string area(text.chars(), text.size());
        const size_t end = area.find('\0');
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(area.rfind("No Of Packets = ", 0), 0u);
        EXPECT_EQ(area.find_first_not_of('\0', end), std::string::npos);
    }

    void spotReaders(const Bytes& p) {
        FencedArea text(TICKORA_SPOT_TEXT_CAPACITY, kSentinel);
        test_support::StdoutCapture quiet;
        const int32_t logged = full.bind<PacketOnlyFn>("GetTrCodesLzo")(packet.load(p), 0);
        const int32_t dumped = full.bind<DumpFn>("DumpSpotPrice")("", packet.load(p), 0);
        const int32_t read = full.bind<ReadFn>("ReadSpotPrice")(text.chars(), packet.load(p), 0);
        quiet.take();
        EXPECT_GE(read, 0);
        EXPECT_LE(read, TICKORA_SPOT_MAX_RECORDS);
        EXPECT_EQ(logged, read);
        EXPECT_EQ(dumped, read);
        // At most 33 characters per record, then the zero; nothing behind it.
        const std::string area(text.chars(), text.size());
        const size_t end = area.find('\0');
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end, size_t(TICKORA_SPOT_ENTRY_MAX) * static_cast<size_t>(read));
        EXPECT_EQ(area.find_first_not_of(char(kSentinel), end + 1), std::string::npos);
    }

    void captures(const Bytes& p) {
        test_support::StdoutCapture quiet;
        EXPECT_EQ(capture.bind<PacketOnlyFn>("GetTrCodesWithoutLzo")(packet.load(p), 0), 1);
        EXPECT_EQ(stub.bind<PacketOnlyFn>("GetTrCodesWithoutLzo")(packet.load(p), 0), 0);
    }

    reader_tests::TempCwd cwd;  // trace files, capture log and spot-price file land here
    PacketArea packet;
    test_support::Library full{"full"}, capture{"capture"}, stub{"capture-stub"};
};

TEST_F(HostileSurvey, NoPacketReachesOutsideTheAreas) {
    const std::vector<Bytes> corpus = test_support::hostilePackets(8);
    for (size_t i = 0; i < corpus.size(); ++i)
        for (int debug : {0, 1}) {
            SCOPED_TRACE("packet " + std::to_string(i) + ", debug " + std::to_string(debug));
            for (test_support::Library* lib : {&full, &capture, &stub}) lib->setPrintDebug(debug);
            codeLists(corpus[i]);
            spotReaders(corpus[i]);
            captures(corpus[i]);
            clearDir(cwd);
        }
    for (test_support::Library* lib : {&full, &capture, &stub}) lib->setPrintDebug(1);
}

// The spot-price packets of the corpus, read as stated: records lying wholly
// inside the packet capacity, names without a zero byte taken as their 22
// bytes and compacted to 20 characters, nothing from a message cut short.
TEST_F(HostileSurvey, SpotPricePacketsReadWithinTheCapacity) {
    const std::string zzz = std::string(20, 'Z') + "=-1,";
    std::string unterminated;
    for (int i = 0; i < TICKORA_SPOT_MAX_RECORDS; ++i) unterminated += zzz;
    std::string farBeyond = "ALPHA50=512,BETAIDX=-5,";
    for (int i = 2; i < TICKORA_SPOT_MAX_RECORDS; ++i) farBeyond += "=0,";
    const struct {
        const char* name;
        size_t index;  // counted from the corpus's end
        int32_t result;
        std::string text;
    } cases[] = {
        {"record count far beyond the packet", 5, TICKORA_SPOT_MAX_RECORDS, farBeyond},
        {"length field in the last two bytes", 4, 0, ""},
        {"record count in the last two bytes", 3, 0, ""},
        {"message cut behind its code", 2, 0, ""},
        {"names without a zero byte", 1, TICKORA_SPOT_MAX_RECORDS, unterminated},
    };
    const std::vector<Bytes> corpus = test_support::hostilePackets(0);
    full.setPrintDebug(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FencedArea text(TICKORA_SPOT_TEXT_CAPACITY, kSentinel);
        const char* p = packet.load(corpus[corpus.size() - c.index]);
        test_support::StdoutCapture quiet;
        const int32_t read = full.bind<ReadFn>("ReadSpotPrice")(text.chars(), p, 0);
        quiet.take();
        EXPECT_EQ(read, c.result);
        EXPECT_EQ(std::string(text.chars(), c.text.size() + 1), c.text + std::string(1, '\0'));
    }
    full.setPrintDebug(1);
}

}  // namespace
