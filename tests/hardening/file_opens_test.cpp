// What a call costs in file opens: every export that writes files opens
// each of them for writing once and closes it once, however many records it
// appends, in the profiles with trace files of every kind. The system
// reports each close of a file opened for writing in the watched directory;
// the opens are watched too, so that no two such closes come one after the
// other in the queue, where the system would merge them into one. (Two
// opens of one file alive at the same time would still show as one open and
// one close: the test catches a file opened per record, not that.)
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calls.h"
#include "exports/mbp/reader_expect.h"
#include "support/stdout_capture.h"

namespace {

// The closes of files opened for writing since the last drain, by name.
std::map<std::string, int> drain(int watch) {
    std::map<std::string, int> closes;
    alignas(inotify_event) char events[16384];
    ssize_t n;
    while ((n = read(watch, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if ((e->mask & IN_CLOSE_WRITE) && e->len > 0) ++closes[e->name];
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return closes;
}

TEST(FileOpens, EachFileOncePerCall) {
    // The exports that write files, in each profile.
    const std::set<std::string> tickers = {"GetTickerAndMarketNew", "GetTickerAndMarketNewCD",
                                           "WriteTickerAndMarket"};
    auto with = [](std::set<std::string> names, std::initializer_list<const char*> more) {
        names.insert(more.begin(), more.end());
        return names;
    };
    const std::map<std::string, std::set<std::string>> writers = {
        {"full", with(tickers, {"GetBuySell", "GetTickerAndMarketNewCM", "GetTrCodesLzo",
                                "DumpSpotPrice"})},
        {"capture", with(tickers, {"GetBuySell", "GetTickerAndMarketNewCM", "GetTrCodesWithoutLzo"})},
        {"ticker-lite", with(tickers, {"GetBuySell"})},
    };
    for (const auto& [profile, expected] : writers) {
        SCOPED_TRACE(profile);
        reader_tests::TempCwd cwd;
        test_support::Library lib(profile);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, cwd.path().c_str(), IN_OPEN | IN_CLOSE_WRITE), 0);
        // Each call's closes, by file.
        std::vector<std::pair<std::string, std::map<std::string, int>>> closes;
        {
            test_support::StdoutCapture quiet;
            for (const hardening::Call& c : hardening::everyExport(lib)) {
                // The receivers join a group: not here.
                if (c.name.rfind("recv", 0) == 0 || c.name.rfind("Recv", 0) == 0) continue;
                c.run();
                closes.emplace_back(c.name, drain(watch));
            }
            quiet.take();
        }
        close(watch);
        std::set<std::string> wrote;
        for (const auto& [call, files] : closes) {
            for (const auto& [file, n] : files) EXPECT_EQ(n, 1) << call << " " << file;
            if (!files.empty()) wrote.insert(call);
        }
        EXPECT_EQ(wrote, expected);
    }
}

}  // namespace
