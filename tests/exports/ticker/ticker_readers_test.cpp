// The ticker readers through the exports of every profile that carries them,
// each profile with its own version: the ticker image and the ticker tables
// byte for byte over a sentinel (in areas fenced right behind the size
// stated to hosts), results and console lines with the debug switch off and
// on, and no ticker log while the log switch is off.
#include <gtest/gtest.h>

#include <cstring>

#include "exports/ticker/ticker_expect.h"

namespace {

using namespace ticker_tests;

class TickerReaders : public ::testing::Test {
protected:
    reader_tests::TempCwd cwd;
};

template <typename T>
T at(const Bytes& b, size_t offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

TEST_F(TickerReaders, ImageOfEveryPacket) {
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        for (const Scenario& s : scenarios())
            for (int debug : {0, 1})
                if (!expectScenario(lib, {Reader::Market, false}, s, cwd.path(), 1, debug))
                    GTEST_SKIP() << "midnight passed during a call";
    }
}

// Log switch off (0, and 257 whose low 16 bits are not 1): the current
// versions write no ticker log; the ticker-lite ones ignore the switch.
TEST_F(TickerReaders, TablesOfEveryPacket) {
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        const bool lite = profile == "ticker-lite";
        for (Reader r : {Reader::New, Reader::NewCD, Reader::NewCM})
            for (const Scenario& s : scenarios())
                for (int32_t logSwitch : {0, 257})
                    for (int debug : {0, 1})
                        if (!expectScenario(lib, {r, lite}, s, cwd.path(), logSwitch, debug))
                            GTEST_SKIP() << "midnight passed during a call";
    }
}

// The image of one message of three records, offset by offset: the header
// with its conversions, the count at 40, records at 42, 68 and 94, nothing
// from 120 on.
TEST_F(TickerReaders, ImageOffsetsOfThreeRecords) {
    std::vector<TickerRecord> recs = records(1, 3);
    recs[0].token = 300;  // wire 00 00 01 2C
    recs[0].marketType = 1;
    const Bytes packet = test_support::PacketBuilder().compressed(test_support::tickerMessage(recs, false)).build();
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        const Outcome o = call(lib, Reader::Market, cwd.path(), packet, "", 7202, 0, 0);
        const Bytes& img = o.area;
        EXPECT_EQ(o.result, 3);
        EXPECT_EQ(Bytes(img.begin(), img.begin() + 4), (Bytes{'H', 'S', 0xBE, 0xEF}));
        EXPECT_EQ(at<int32_t>(img, 4), 123456);
        EXPECT_EQ(Bytes(img.begin() + 8, img.begin() + 10), (Bytes{'C', 'H'}));
        EXPECT_EQ(at<int16_t>(img, 10), 7202);
        EXPECT_EQ(at<uint16_t>(img, 12), 4321);
        for (size_t i = 14; i < 38; ++i) EXPECT_EQ(img[i], 0xA0 + (i - 14)) << i;
        EXPECT_EQ(at<uint16_t>(img, 38), 40 + 2 + 3 * 26);
        EXPECT_EQ(at<uint16_t>(img, 40), 3);
        EXPECT_EQ(at<int32_t>(img, 42), 300);
        EXPECT_EQ(at<uint16_t>(img, 46), 1);
        for (size_t k = 0; k < 3; ++k) {
            const size_t base = 42 + 26 * k;
            EXPECT_EQ(at<int32_t>(img, base), recs[k].token);
            EXPECT_EQ(at<uint16_t>(img, base + 4), recs[k].marketType);
            EXPECT_EQ(at<int32_t>(img, base + 6), recs[k].fillPrice);
            EXPECT_EQ(at<int32_t>(img, base + 10), recs[k].fillVolume);
            EXPECT_EQ(at<int32_t>(img, base + 14), recs[k].openInterest);
            EXPECT_EQ(at<int32_t>(img, base + 18), recs[k].dayHiOI);
            EXPECT_EQ(at<int32_t>(img, base + 22), recs[k].dayLoOI);
        }
        EXPECT_TRUE(sameBytes(Bytes(img.begin() + 120, img.end()),
                              Bytes(img.size() - 120, kSentinel)));
    }
}

// Entry k of every array belongs to record k, each array at its own width:
// the 16-bit arrays leave the bytes of the next entry alone, the CM token
// 80 01 is the 16-bit value 0x8001.
TEST_F(TickerReaders, TableEntriesAtTheirWidths) {
    TickerRecord a = extremes(false), b = extremes(true);
    const Bytes fo = test_support::PacketBuilder().compressed(test_support::tickerMessage({a}, false)).build();
    const Bytes cm = test_support::PacketBuilder().compressed(test_support::tickerMessage({b}, true)).build();
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        for (Reader r : {Reader::New, Reader::NewCD}) {
            const Outcome o = call(lib, r, cwd.path(), fo, "", 7202, 0, 0);
            const Bytes& t = o.area;
            EXPECT_EQ(o.result, 1);
            EXPECT_EQ(at<int32_t>(t, 0), -2);
            EXPECT_EQ(at<uint16_t>(t, 120), 0xFFFF);
            EXPECT_EQ(t[122], kSentinel);
            EXPECT_EQ(at<int32_t>(t, 180), -2);
            EXPECT_EQ(at<int32_t>(t, 300), INT32_MIN);
            EXPECT_EQ(at<int32_t>(t, 420), INT32_MAX);
            EXPECT_EQ(at<int32_t>(t, 540), -1);
            EXPECT_EQ(at<int32_t>(t, 660), 0);
            EXPECT_EQ(t[4], kSentinel);
            EXPECT_EQ(t[664], kSentinel);
        }
        const Outcome o = call(lib, Reader::NewCM, cwd.path(), cm, "", 7202, 0, 0);
        const Bytes& t = o.area;
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(at<uint16_t>(t, 0), 0x8001);
        EXPECT_EQ(t[2], kSentinel);
        EXPECT_EQ(at<uint16_t>(t, 60), 0xFFFF);
        EXPECT_EQ(t[62], kSentinel);
        EXPECT_EQ(at<int32_t>(t, 120), -2);
        EXPECT_EQ(at<int32_t>(t, 240), INT32_MIN);
        EXPECT_EQ(at<int32_t>(t, 360), INT32_MAX);
        EXPECT_EQ(t[364], kSentinel);
    }
}

// With the debug switch off, one block holding one ticker message: the
// table readers print only the file name texts and their always lines.
TEST_F(TickerReaders, QuietWithTheDebugSwitchOff) {
    const Bytes fo = test_support::PacketBuilder().compressed(ticker(records(1, 3), false).bytes).build();
    const Bytes cm = test_support::PacketBuilder().compressed(ticker(records(1, 3), true).bytes).build();
    for (const std::string& profile : kCurrentProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        const Outcome n = call(lib, Reader::New, cwd.path(), fo, "", 7202, 0, 0);
        EXPECT_EQ(n.console, nameLine(n.day) + "\t\t GetTicker:FOUND trcode 7202\n");
        const Outcome d = call(lib, Reader::NewCD, cwd.path(), fo, "", 7202, 0, 0);
        EXPECT_EQ(d.console, nameLine(d.day));
        const Outcome c = call(lib, Reader::NewCM, cwd.path(), cm, "", 7202, 0, 0);
        EXPECT_EQ(c.console, nameLine(c.day));
        for (const Outcome* o : {&n, &d, &c}) {
            EXPECT_EQ(o->result, 3);
            EXPECT_TRUE(o->files.empty());
        }
    }
    test_support::Library lite("ticker-lite");
    const Outcome c = call(lite, Reader::NewCM, cwd.path(), cm, "", 7202, 1, 0);
    EXPECT_EQ(c.console, "\t\t GetLTPEQ:FOUND trcode 7202\n");
    EXPECT_EQ(c.result, 3);
    EXPECT_TRUE(c.files.empty());
}

// Every line of a walk over one block, debug switch on, written out: the
// F&O texts of GetTickerAndMarket and the CM texts of
// GetTickerAndMarketNewCM.
TEST_F(TickerReaders, DebugOnPrintsTheWholeWalk) {
    TickerRecord rec = TickerRecord::sample(1);
    rec.token = 300;
    const Bytes fo = test_support::PacketBuilder().compressed(test_support::tickerMessage({rec}, false)).build();
    const Bytes cm = test_support::PacketBuilder().compressed(test_support::tickerMessage({rec}, true)).build();
    auto lengths = [](const Bytes& p) {
        return std::to_string(p[4] << 8 | p[5]) + " " +
               std::to_string(static_cast<int16_t>(p[5] << 8 | p[4])) + "\n";
    };
    for (const std::string& profile : kTickerProfiles) {
        SCOPED_TRACE(profile);
        test_support::Library lib(profile);
        const Outcome m = call(lib, Reader::Market, cwd.path(), fo, "", 7202, 0, 1);
        EXPECT_EQ(m.result, 1);
        EXPECT_EQ(m.console, nameLine(m.day) + "\n GetTicker:Start\nrec buf len : 1" +
                                 "\t GetTicker: compresed len should be > 0 " + lengths(fo) +
                                 "\t\t GetTicker:lzoing.. \t\t GetTicker:ssize 76 errcode 0\n" +
                                 "123456 CH 7202 4321 Msg HDR LEN 68  END \n" +
                                 "Found TrCode = 8732\t\t GetTicker:FOUND trcode 7202\n" +
                                 "Token[0] = [738263040]" +
                                 "\tGetTicker:final uncompress size76 \nGetTicker:DONE\n" +
                                 "Recieved Comp Buffer (At Start)= 2\n");
        const Outcome c = call(lib, Reader::NewCM, cwd.path(), cm, "", 7202, 0, 1);
        EXPECT_EQ(c.result, 1);
        EXPECT_EQ(c.console, (profile == "ticker-lite" ? "" : nameLine(c.day)) +
                                 "\n GetLTPEQ:Start\n\t GetLTPEQ: 2 256  packets 1\n" +
                                 "\t GetLTP: compresed len should be > 0 " + lengths(cm) +
                                 "\t\t GetLTPEQ:lzoing.. \t\t GetLTPEQ:ssize 66 errcode 0\n" +
                                 "\t\tMsg HDR start H S 123456 CH 7202 4321 Msg HDR LEN 58  END \n" +
                                 "\t\t GetLTPEQ:FOUND trcode 7202\n" +
                                 "\t\tProcessMBPEQ:final uncompress size66 \nProcessMBPEQ:DONE\n");
    }
}

}  // namespace
