// The library's one formatter, used for console lines and file records.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/console.h"
#include "frame/debug.h"
#include "support/stdout_capture.h"

namespace {

// The return value is the count of characters written. INT_MIN is written as -2147483647 - 1 so
// that the expression stays an int.
TEST(Formatter, ConversionsAsTheCLibraryFormatsThem) {
    char buf[128];
    EXPECT_EQ(tk::formatTo(buf, sizeof buf, "%i|%d|%u|%ld", -2147483647 - 1, 42, 4294967295u, -7),
              std::strlen("-2147483648|42|4294967295|-7"));
    EXPECT_STREQ(buf, "-2147483648|42|4294967295|-7");
    tk::formatTo(buf, sizeof buf, "%g %g %g", 100.0, 2.5e7, 1e-5);
    EXPECT_STREQ(buf, "100 2.5e+07 1e-05");
    // 0.005 is stored slightly above 0.005, so two decimals round it up to 0.01. Width 2 adds no
    // padding to four characters.
    tk::formatTo(buf, sizeof buf, "%2.2f Sec", 0.005);
    EXPECT_STREQ(buf, "0.01 Sec");
    tk::formatTo(buf, sizeof buf, "%s=%ld,", "ALPHA50", 123);
    EXPECT_STREQ(buf, "ALPHA50=123,");
    // %% gives one percent sign. %5d right-aligns 7 in five columns, and %-3i left-aligns 8 in
    // three.
    tk::formatTo(buf, sizeof buf, "100%% %5d|%-3i|", 7, 8);
    EXPECT_STREQ(buf, "100%     7|8  |");
}

TEST(Formatter, CutsAtTheCapacity) {
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    // The capacity of 6 counts the terminator, so five characters are kept and 5 is returned, not
    // the untruncated length of 9.
    EXPECT_EQ(tk::formatTo(buf, 6, "abc%i", 123456), 5u);
    EXPECT_STREQ(buf, "abc12");
    // The byte past the capacity keeps its fill, so nothing is written beyond it.
    EXPECT_EQ(buf[6], 'X');
}

TEST(Console, ZeroCharacterAndLongTextsReachStdout) {
    tkt::StdoutCapture cap;
    // %c with 0 must emit a real NUL byte. The output is compared byte for byte, so neither the
    // NUL nor the 3000-character length may cut the line.
    tk::say("%c|%s|", 0, std::string(3000, 'q').c_str());
    std::string out = cap.take();
    EXPECT_EQ(out, std::string(1, '\0') + "|" + std::string(3000, 'q') + "|");
}

TEST(Console, DebugLinesFollowTheSwitch) {
    const tk::TraceLine debug{tk::Print::Debug, "d%i "}, always{tk::Print::Always, "a%i "},
        never{tk::Print::Never, "n "};
    tkt::StdoutCapture cap;
    for (int on : {1, 0}) {
        tk::gDebugSwitch = on;
        tk::trace(debug, on);
        tk::trace(always, on);
        tk::trace(never);
    }
    // The switch is process-wide state, so it is set back on for the tests that follow.
    tk::gDebugSwitch = 1;
    EXPECT_EQ(cap.take(), "d1 a1 a0 ");
}

}  // namespace
