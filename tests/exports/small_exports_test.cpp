// The small exports, the debug switch and the C++ exports, in every profile.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/library.h"

namespace {

using test_support::Library;

class Frame : public ::testing::TestWithParam<const char*> {};

TEST_P(Frame, SmallExportsAnswer) {
    Library lib(GetParam());
    EXPECT_EQ(lib.getVersion(), 13307905);
    EXPECT_EQ(lib.addTwoNos(7), 7);
    EXPECT_EQ(lib.addTwoNos(-2147483647 - 1), -2147483647 - 1);

    auto fn = lib.bind<int()>("_Z9fntickorav");
    EXPECT_EQ(fn(), 42);
    auto* n = lib.bind<int>("ntickora");
    EXPECT_EQ(*n, 0);

    // The class is empty: the members return the object and touch nothing.
    alignas(8) unsigned char object[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    alignas(8) unsigned char source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto ctor = lib.bind<void(void*)>("_ZN8CtickoraC1Ev");
    ctor(object);
    auto assign = lib.bind<void*(void*, const void*)>("_ZN8CtickoraaSERKS_");
    EXPECT_EQ(assign(object, source), object);
    for (unsigned char b : object) EXPECT_EQ(b, 0x5A);
}

TEST_P(Frame, SetPrintDebugKeepsTheLow16BitsSigned) {
    Library lib(GetParam());
    const struct { int32_t in, out; } cases[] = {
        {0, 0}, {1, 1}, {-1, -1}, {65536, 0}, {65537, 1}, {0x8000, -32768},
        {0x7FFF, 32767}, {-65536, 0}, {0x12345678, 0x5678},
    };
    for (const auto& c : cases) EXPECT_EQ(lib.setPrintDebug(c.in), c.out) << c.in;
    lib.setPrintDebug(1);
}

INSTANTIATE_TEST_SUITE_P(Profiles, Frame, ::testing::ValuesIn(test_support::kProfiles),
                         [](const auto& info) {
                             std::string s = info.param;
                             for (char& c : s) if (c == '-') c = '_';
                             return s;
                         });

// A fresh load has the switch on: a child process loads the library for the
// first time and reads the switch back through setPrintDebug's neighbour:
// a packet with no blocks prints the debug start line only when it is on.
TEST(FrameLoad, DebugSwitchIsOnAtLoad) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fds[2];
        if (pipe(fds) != 0) _exit(10);
        dup2(fds[1], 1);
        {
            Library lib("full");
            char packet[4] = {'2', 0, 0, 0};
            char scratch[16];
            TKTABLE table[1];
            lib.processMbp(packet, scratch, 7208, table, 0, 0);
            fflush(stdout);
        }
        char buf[256] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        const char expected[] =
            "\nProcessMBP:START\n\tProcessMBP: 2 0  packets 0\n"
            "\t\tProcessMBP:final uncompress size0 \nProcessMBP:DONE\n";
        _exit(n == static_cast<ssize_t>(sizeof expected - 1) &&
                      std::string(buf) == expected ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
