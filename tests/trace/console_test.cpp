// The library's one formatter, used for console lines and file records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "trace/console.h"
#include "trace/debug.h"
#include "support/stdout_capture.h"

namespace {

// Lines known when compiled, laid out by layOutLine: every conversion it
// takes, literals of every length copyShort treats apart (none, under 4,
// 4-7, 8-15, 16 and more), a text starting and ending with a conversion.
constexpr tk::TraceLine kKnownMixed{tk::Print::Always,
                                    "Token[%i] = [%i]%c|%u|\t\t\tPrintBroadCastOnlyMBP:mbinfo %hd \n"};
constexpr tk::TraceLine kKnownBare{tk::Print::Always, "%li,%d;1234567%i"};
constexpr tk::TraceLine kKnownText{tk::Print::Always, "Recieved Comp Buffer (At Start)\n"};

// Every digit count's first and last values, the powers of two around
// them, and their negatives: where the digit count is worked out.
std::vector<int32_t> boundaryValues() {
    std::vector<int32_t> v = {0, -2147483647 - 1, 2147483647};
    for (int64_t ten = 1; ten <= 1000000000; ten *= 10)
        for (int64_t x : {ten - 1, ten, ten + 1}) v.push_back(static_cast<int32_t>(x));
    for (int bit = 0; bit < 31; ++bit)
        for (int64_t x : {(int64_t{1} << bit) - 1, int64_t{1} << bit}) v.push_back(static_cast<int32_t>(x));
    const size_t positive = v.size();
    for (size_t i = 0; i < positive; ++i) v.push_back(static_cast<int32_t>(0u - static_cast<uint32_t>(v[i])));
    return v;
}

TEST(Formatter, ConversionsAsTheCLibraryFormatsThem) {
    char buf[128];
    EXPECT_EQ(tk::formatTo(buf, sizeof buf, "%i|%d|%u|%ld", -2147483647 - 1, 42, 4294967295u, -7),
              std::strlen("-2147483648|42|4294967295|-7"));
    EXPECT_STREQ(buf, "-2147483648|42|4294967295|-7");
    tk::formatTo(buf, sizeof buf, "%g %g %g", 100.0, 2.5e7, 1e-5);
    EXPECT_STREQ(buf, "100 2.5e+07 1e-05");
    tk::formatTo(buf, sizeof buf, "%2.2f Sec", 0.005);
    EXPECT_STREQ(buf, "0.01 Sec");
    tk::formatTo(buf, sizeof buf, "%s=%ld,", "ALPHA50", 123);
    EXPECT_STREQ(buf, "ALPHA50=123,");
    tk::formatTo(buf, sizeof buf, "100%% %5d|%-3i|", 7, 8);
    EXPECT_STREQ(buf, "100%     7|8  |");
}

// The compiled texts of the always-printed lines, and the general path,
// print what the C library prints for the same values: every integer
// taken as the 32 bits hosts see, 16-bit fields with their sign.
TEST(Formatter, SameBytesAsTheCLibraryOverManyValues) {
    std::vector<int32_t> values = boundaryValues();
    for (uint32_t x = 12345; values.size() < 600; x = x * 1103515245u + 12345u)
        values.push_back(static_cast<int32_t>(x));
    static constexpr tk::TraceLine kDepth{tk::Print::Always,
                                          "\t\t\tPrintBroadCastOnlyMBP:mbinfo %i \n"};
    static constexpr tk::TraceLine kToken{tk::Print::Always, "Token[%i] = [%i]"};
    static constexpr tk::TraceLine kCode{tk::Print::Always, "Found TrCode = %hd"};
    static constexpr tk::TraceLine kUnsigned{tk::Print::Always, "%u|%ld|%c"};
    ASSERT_TRUE(kDepth.compiled.plain && kToken.compiled.plain && kCode.compiled.plain);
    // The same lines printed through a batch, where they are laid out in
    // place, against the C library.
    std::string expected;
    test_support::StdoutCapture cap;
    {
        tk::ConsoleBatch batch;
        for (int32_t v : values) {
            char theirs[128];
            const auto negated = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
            const auto h = static_cast<int16_t>(v);
            const char c = static_cast<char>('A' + (v & 15));
            tk::trace(kToken, v, negated);
            tk::trace(kCode, h);
            tk::trace(kUnsigned, v, v, c);
            std::snprintf(theirs, sizeof theirs, "Token[%i] = [%i]Found TrCode = %hd%u|%d|%c", v,
                          negated, h, static_cast<uint32_t>(v), v, c);
            expected += theirs;
        }
    }
    EXPECT_EQ(cap.take(), expected);
    for (int32_t v : values) {
        char ours[128], theirs[128];
        tk::formatLineTo(ours, sizeof ours, kDepth, v);
        std::snprintf(theirs, sizeof theirs, "\t\t\tPrintBroadCastOnlyMBP:mbinfo %i \n", v);
        EXPECT_STREQ(ours, theirs);
        const auto negated = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
        tk::formatLineTo(ours, sizeof ours, kToken, v, negated);
        std::snprintf(theirs, sizeof theirs, "Token[%i] = [%i]", v, negated);
        EXPECT_STREQ(ours, theirs);
        const auto h = static_cast<int16_t>(v);
        tk::formatLineTo(ours, sizeof ours, kCode, h);
        std::snprintf(theirs, sizeof theirs, "Found TrCode = %hd", h);
        EXPECT_STREQ(ours, theirs);
        tk::formatLineTo(ours, sizeof ours, kUnsigned, v, v, 'A' + (v & 15));
        std::snprintf(theirs, sizeof theirs, "%u|%d|%c", static_cast<uint32_t>(v), v, 'A' + (v & 15));
        EXPECT_STREQ(ours, theirs);
        const double d = v / 7.0;
        tk::formatTo(ours, sizeof ours, "%g %2.2f", d, d);
        std::snprintf(theirs, sizeof theirs, "%g %2.2f", d, d);
        EXPECT_STREQ(ours, theirs);
    }
}

TEST(Formatter, CutsAtTheCapacity) {
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(tk::formatTo(buf, 6, "abc%i", 123456), 5u);
    EXPECT_STREQ(buf, "abc12");
    EXPECT_EQ(buf[6], 'X');
}

TEST(Console, ZeroCharacterAndLongTextsReachStdout) {
    test_support::StdoutCapture cap;
    tk::say("%c|%s|", 0, std::string(3000, 'q').c_str());
    std::string out = cap.take();
    EXPECT_EQ(out, std::string(1, '\0') + "|" + std::string(3000, 'q') + "|");
}

TEST(Console, DebugLinesFollowTheSwitch) {
    const tk::TraceLine debug{tk::Print::Debug, "d%i "}, always{tk::Print::Always, "a%i "},
        never{tk::Print::Never, "n "};
    test_support::StdoutCapture cap;
    for (int on : {1, 0}) {
        tk::gDebugSwitch = on;
        tk::trace(debug, on);
        tk::trace(always, on);
        tk::trace(never);
    }
    tk::gDebugSwitch = 1;
    EXPECT_EQ(cap.take(), "d1 a1 a0 ");
}

// Integer lines laid out back to back print what the C library prints for
// each value, also across the batch's kilobyte steps and without a batch;
// a text of another shape goes through trace().
TEST(Console, IntLinesLaidOutBackToBackAsTheCLibraryPrintsThem) {
    static constexpr tk::TraceLine kClosing{tk::Print::Always, "\t \t ClosingPrice %i\n"};
    static constexpr tk::TraceLine kDepth{tk::Print::Always,
                                          "\t\t\tPrintBroadCastOnlyMBP:mbinfo %i \n"};
    static constexpr tk::TraceLine kUnsigned{tk::Print::Always, "%u;\n"};
    static constexpr tk::TraceLine kTwo{tk::Print::Always, "%i|%i\n"};
    // More lines than a batch holds, so that it fills and goes out between.
    std::vector<int32_t> values = boundaryValues();
    for (uint32_t x = 7; values.size() < 300; x = x * 1103515245u + 12345u)
        values.push_back(static_cast<int32_t>(x));
    for (const tk::TraceLine* line : {&kClosing, &kDepth, &kUnsigned, &kTwo}) {
        std::string theirs;
        for (int32_t v : values) {
            char one[128];
            if (line == &kTwo) std::snprintf(one, sizeof one, line->text, v, 0);
            else if (line == &kUnsigned) std::snprintf(one, sizeof one, line->text, static_cast<uint32_t>(v));
            else std::snprintf(one, sizeof one, line->text, v);
            theirs += one;
        }
        for (bool batched : {true, false}) {
            test_support::StdoutCapture laidOut;
            {
                std::optional<tk::ConsoleBatch> batch;
                if (batched) batch.emplace();
                if (tk::isIntLine(*line)) {
                    tk::sayLaidOut(tk::intLineBytes(*line), values.size(), [&](char* out, size_t i) {
                        return tk::formatIntLine(out, *line, values[i]);
                    });
                } else {
                    for (int32_t v : values) tk::trace(*line, v);
                }
            }
            EXPECT_EQ(laidOut.take(), theirs) << line->text << (batched ? " batched" : "");
        }
    }
}

// A line known when compiled prints what the C library prints for the
// same values, one line or many laid out back to back through the batch
// (across its kilobyte steps) and without one.
TEST(Formatter, KnownLinesAsTheCLibraryPrintsThem) {
    std::vector<int32_t> values = boundaryValues();
    for (uint32_t x = 99; values.size() < 400; x = x * 1103515245u + 12345u)
        values.push_back(static_cast<int32_t>(x));
    std::string theirs;
    for (int32_t v : values) {
        char one[256];
        const auto negated = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
        const auto h = static_cast<int16_t>(v);
        const char c = static_cast<char>(v);
        // The return value counts a zero byte printed by %c.
        theirs.append(one, std::snprintf(one, sizeof one, kKnownMixed.text, v, negated, c,
                                         static_cast<uint32_t>(v), h));
        // kKnownBare's text with %i for its %li: an int given for %li is
        // undefined in the C library's printf.
        theirs.append(one, std::snprintf(one, sizeof one, "%i,%d;1234567%i", negated, v, h));
        theirs += kKnownText.text;
    }
    for (bool batched : {true, false}) {
        test_support::StdoutCapture cap;
        {
            std::optional<tk::ConsoleBatch> batch;
            if (batched) batch.emplace();
            tk::sayLaidOut(kKnownMixed.compiled.maxBytes + kKnownBare.compiled.maxBytes +
                               kKnownText.compiled.maxBytes,
                           values.size(), [&](char* out, size_t i) {
                               const int32_t v = values[i];
                               const auto negated = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
                               const auto h = static_cast<int16_t>(v);
                               out = tk::layOutLine<kKnownMixed>(out, v, negated, static_cast<char>(v),
                                                                 static_cast<uint32_t>(v), h);
                               out = tk::layOutLine<kKnownBare>(out, negated, v, h);
                               return tk::layOutLine<kKnownText>(out);
                           });
        }
        EXPECT_EQ(cap.take(), theirs) << (batched ? "batched" : "alone");
    }
    // One line at a time at a fenced place: nothing written past its end
    // beyond the room its text can take.
    char room[kKnownMixed.compiled.maxBytes + 8];
    for (int32_t v : values) {
        std::memset(room, '#', sizeof room);
        char* end = tk::layOutLine<kKnownMixed>(room, v, v, 'x', static_cast<uint32_t>(v), static_cast<int16_t>(v));
        ASSERT_LE(end, room + kKnownMixed.compiled.maxBytes);
        for (size_t i = kKnownMixed.compiled.maxBytes; i < sizeof room; ++i) ASSERT_EQ(room[i], '#');
    }
}

}  // namespace
