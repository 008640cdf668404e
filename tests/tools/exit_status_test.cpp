// The tool's exit statuses, the same in every subcommand: 0 when it did all
// it was asked, 1 when the work failed (input unreadable, output not fully
// written: a full device, a full file system), 2 for a command line that is
// wrong; a reader that goes away (a closed pipe) ends it quietly.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "tickora/tickora.h"
#include "tools/tool_support.h"

namespace {

using namespace test_support;
using namespace test_support::tool;

const std::string kRunWithHelp = "Run with --help for more information.\n";

bool emptyDirectory(const std::string& path) {
    return std::filesystem::is_empty(path);
}

TEST(ExitStatus, AWrongCommandLineEndsWithTwoInEverySubcommand) {
    TempDir input, dir;
    const std::string capture = input.file("known.pcap"), out = dir.file("out.pcap");
    writeKnownCapture(capture, false);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"foo"},
        {"--bogus"},
        {"decode"},
        {"decode", capture, "--bogus"},
        {"decode", capture, "--format", "xml"},
        {"decode", capture, "--layout", "xx"},
        {"decode", capture, "--limit", "many"},
        {"decode", capture, "--limit", "-1"},
        {"decode", capture, "--limit=-1"},
        {"decode", capture, "--limit", "18446744073709551616"},
        {"replay", capture, "--group", "239.1.2.3", "--port", "5000", "--loop", "-1"},
        {"record", "--group", "239.1.2.3", "--port", "5000", "-o", out, "--count", "-1"},
        {"record", "--group", "239.1.2.3", "--port", "5000", "-o", out, "--rotate-bytes", "-1"},
        {"decode", capture, "--price-divisor", "10"},
        {"decode", capture, "--prices", "cents"},
        {"decode", capture, "--prices", "currency", "--price-divisor", "0"},
        {"decode", capture, "--time", "local"},
        {"decode", capture, "--token", "x"},
        {"decode", capture, "--kind", "book"},
        {"decode", capture, "--group", "239.1.2"},
        {"codes"},
        {"codes", capture, "--port", "70000"},
        {"synth", out, "--packets", "0"},
        {"synth", out, "--group", "10.1.2.3"},
        {"replay", capture},
        {"replay", capture, "--group", "10.0.0.1", "--port", "1"},
        {"replay", capture, "--group", "239.1.1.1", "--port", "1", "--speed", "2", "--rate", "5"},
        {"replay", capture, "--group", "239.1.1.1", "--port", "1", "--layout", "xx"},
        {"listen", "--group", "239.1.1.1"},
        {"listen", "--group", "239.1.1.1", "--port", "0"},
        {"listen", "--group", "239.1.1.1", "--port", "1", "--layout", "eq"},
        {"listen", "--group", "239.1.1.1", "--port", "1", "--count", "-1"},
        {"listen", "--group", "239.1.1.1", "--port", "1", "--prices", "cents"},
        {"listen", "--group", "239.1.1.1", "--port", "1", "--price-divisor", "10"},
        {"record", "--group", "239.1.1.1", "--port", "5"},
        {"record", "--group", "239.1.1.1", "--group", "239.1.1.2", "--port", "5", "-o", out},
        {"record", "--group", "239.1.1.1", "--port", "5", "--group", "239.1.1.1", "--port", "5",
         "-o", out},
        {"serve"},
        {"serve", capture, "--http", "nonsense"},
        {"serve", "--group", "239.1.1.1"},
        {"serve", capture, "--max-clients", "0"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const std::string& a : args) line += a + " ";
        SCOPED_TRACE(line);
        const Outcome r = tickora(args);
        EXPECT_TRUE(r.exited(2)) << r.status << " " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
        // Said in one or two lines, and nothing made.
        EXPECT_LE(lines(r.err).size(), 2u) << r.err;
        EXPECT_TRUE(emptyDirectory(dir.file("")));
    }
    // A word that is no subcommand is said as such.
    EXPECT_EQ(tickora({"foo"}).err,
              "tickora: no subcommand foo (the subcommands: synth, decode, codes, replay, listen, "
              "record, serve)\n" + kRunWithHelp);
    EXPECT_EQ(tickora({"decode", capture, "--bogus"}).err,
              "The following argument was not expected: --bogus\n" + kRunWithHelp);
    // A count is never negative (the parser alone would take -1 as the
    // largest count there is).
    EXPECT_EQ(tickora({"decode", capture, "--limit", "-1"}).err,
              "--limit: a count cannot be negative: -1\n" + kRunWithHelp);
    EXPECT_EQ(tickora({"listen", "--group", "239.1.1.1", "--port", "1", "--count", "-5"}).err,
              "--count: a count cannot be negative: -5\n" + kRunWithHelp);
}

TEST(ExitStatus, HelpAndTheVersionEndWithZero) {
    const std::string version = "tickora " + std::to_string(TICKORA_VERSION) + "\n";
    for (const char* flag : {"--version", "-V"}) {
        const Outcome r = tickora({flag});
        EXPECT_TRUE(r.exited(0));
        EXPECT_EQ(r.out, version);
        EXPECT_EQ(r.err, "");
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"decode", "--help"}, {"listen", "--help"}}) {
        const Outcome r = tickora(args);
        EXPECT_TRUE(r.exited(0)) << args.front();
        EXPECT_NE(r.out.find("Usage:"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

TEST(ExitStatus, AFailureOfTheWorkEndsWithOne) {
    TempDir dir;
    const std::string missing = dir.file("missing.pcap");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"decode", missing}, "tickora decode: " + missing + ": No such file or directory\n"},
        {{"codes", missing}, "tickora codes: " + missing + ": No such file or directory\n"},
        {{"replay", missing, "--group", "239.1.1.1", "--port", "1"},
         "tickora replay: " + missing + ": No such file or directory\n"},
        {{"synth", dir.file("no/such/dir/x.pcap")},
         "tickora synth: " + dir.file("no/such/dir/x.pcap") + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = tickora(c.args);
        EXPECT_TRUE(r.exited(1)) << c.args.front() << " " << r.status;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Standard output on a device that is always full: every write fails at
// once. Said in one line, status 1, whatever was being written.
TEST(ExitStatus, OutputToAFullDeviceEndsWithOne) {
    TempDir dir;
    const std::string capture = dir.file("known.pcap"), sample = dir.file("sample.pcap");
    writeKnownCapture(capture, false);
    ASSERT_TRUE(tickora({"synth", sample, "--packets", "400"}).exited(0));
    const struct {
        std::vector<std::string> args;
        std::string command;
    } cases[] = {
        {{"decode", capture}, "tickora decode"},
        {{"decode", sample}, "tickora decode"},  // rows flushed on the way
        {{"decode", sample, "--format", "json", "--depth"}, "tickora decode"},
        {{"codes", capture}, "tickora codes"},
        {{"--help"}, "tickora"},
        {{"--version"}, "tickora"},
        {{"decode", "--help"}, "tickora decode"},
    };
    Streams full;
    full.output = "/dev/full";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const Outcome r = tickoraWith(c.args, full);
        EXPECT_TRUE(r.exited(1)) << r.status << " " << r.signal;
        EXPECT_EQ(r.err, c.command + ": cannot write standard output: No space left on device\n");
    }
}

// The tool run by a shell that first points its streams as `redirections`
// says (such as "2>&-": standard error closed).
Outcome redirected(const std::string& redirections, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" " + redirections, TICKORA_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return runWith(argv, {});
}

// Standard error closed (`2>&-`) or on a device that is always full: the
// messages are lost, never the work. Every subcommand runs to its end, its
// files and standard output whole, and ends with the status of the work:
// 0, 1 for a failure of the work (standard output failing too), 2 for a
// usage error; never an abort.
TEST(ExitStatus, AClosedOrFullStandardErrorLosesOnlyTheMessages) {
    TempDir dir;
    const std::string sample = dir.file("sample.pcap"), missing = dir.file("missing.pcap");
    ASSERT_TRUE(tickora({"synth", sample, "--packets", "400"}).exited(0));
    const std::string version = "tickora " + std::to_string(TICKORA_VERSION) + "\n";
    const struct {
        std::vector<std::string> args;
        std::string stdoutTo;  // more redirections, of standard output
        int status;
        bool sameOutput;       // standard output as a plain run writes it
    } cases[] = {
        {{"synth", dir.file("made.pcap"), "--packets", "400"}, "", 0, true},
        {{"decode", sample}, "", 0, true},
        {{"decode", sample, "--format", "json", "--limit", "3", "--prices", "currency"}, "", 0, true},
        {{"decode", sample, "--token", "1", "--kind", "mbp"}, "", 0, true},
        {{"codes", sample}, "", 0, true},
        {{"--version"}, "", 0, true},
        {{"--help"}, "", 0, true},
        {{"decode", "--help"}, "", 0, true},
        {{"decode"}, "", 2, true},
        {{"decode", sample, "--limit", "-1"}, "", 2, true},
        {{"bogus"}, "", 2, true},
        {{"decode", missing}, "", 1, true},
        {{"codes", missing}, "", 1, true},
        {{"replay", missing, "--group", "239.1.1.1", "--port", "1"}, "", 1, true},
        {{"synth", dir.file("no/such/dir/x.pcap")}, "", 1, true},
        {{"decode", sample}, ">/dev/full", 1, false},
        {{"codes", sample}, ">/dev/full", 1, false},
        {{"--version"}, ">/dev/full", 1, false},
        {{"--help"}, ">/dev/full", 1, false},
        {{"decode", sample}, ">&-", 1, false},
        {{"--version"}, ">&-", 1, false},
    };
    for (const char* stderrTo : {"2>&-", "2>/dev/full"}) {
        for (const auto& c : cases) {
            std::string line = std::string(stderrTo) + " " + c.stdoutTo;
            for (const std::string& a : c.args) line += " " + a;
            SCOPED_TRACE(line);
            std::filesystem::remove(dir.file("made.pcap"));
            const Outcome plain = tickora(c.args);
            const std::string made = readFile(dir.file("made.pcap"));
            std::filesystem::remove(dir.file("made.pcap"));
            const Outcome r = redirected(c.stdoutTo + " " + stderrTo, c.args);
            EXPECT_TRUE(r.exited(c.status)) << r.status << " " << r.signal;
            EXPECT_EQ(r.err, "");
            if (c.sameOutput) {
                EXPECT_TRUE(plain.exited(c.status));
                EXPECT_EQ(r.out, plain.out);
            }
            EXPECT_EQ(readFile(dir.file("made.pcap")), made);
            if (c.args.front() == "synth" && c.status == 0) {
                EXPECT_GT(made.size(), 400u * 64);
            }
            if (c.args.front() == "--version" && c.status == 0) {
                EXPECT_EQ(r.out, version);
            }
        }
    }
}

// Standard output closed (`>&-`): nothing can be written, which is a
// failure of the work, said once on standard error.
TEST(ExitStatus, AClosedStandardOutputEndsWithOne) {
    TempDir dir;
    const std::string capture = dir.file("known.pcap");
    writeKnownCapture(capture, false);
    const struct {
        std::vector<std::string> args;
        std::string command;
    } cases[] = {
        {{"decode", capture}, "tickora decode"},
        {{"decode", capture, "--format", "json"}, "tickora decode"},
        {{"codes", capture}, "tickora codes"},
        {{"--version"}, "tickora"},
        {{"--help"}, "tickora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome r = redirected(">&-", c.args);
        EXPECT_TRUE(r.exited(1)) << r.status << " " << r.signal;
        EXPECT_EQ(r.err, c.command + ": cannot write standard output: Bad file descriptor\n");
        EXPECT_EQ(r.out, "");
    }
}

// A mount namespace of its own with a small file system in `dir`, for the
// shell script `script` ($1: the directory, $2: the tool, the rest as
// given). The script's outcome; status 99 when no such file system could be
// made here.
Outcome inSmallFileSystem(const std::string& dir, const std::string& script,
                          const std::vector<std::string>& rest) {
    std::vector<std::string> argv{"unshare", getuid() == 0 ? "-m" : "-rm", "sh", "-c",
                                  "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99\n" + script,
                                  "in_small_fs", dir, TICKORA_TOOL};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return runWith(argv, {});
}

// The rows cut where the file system filled: status 1, one line, and what
// did reach the file is the rows' beginning, whole blocks of them. A capture
// that cannot be written whole ends the same way.
TEST(ExitStatus, AFullFileSystemEndsTheRunWithOne) {
    TempDir dir;
    const std::string sample = dir.file("sample.pcap"), small = dir.file("small");
    ASSERT_TRUE(tickora({"synth", sample, "--packets", "400"}).exited(0));
    const Outcome all = tickora({"decode", sample});
    ASSERT_TRUE(all.exited(0));
    ASSERT_GT(all.out.size(), 256u * 1024);
    std::filesystem::create_directory(small);

    // The script keeps a copy of what reached the small file system.
    const Outcome r = inSmallFileSystem(
        small, "\"$2\" decode \"$3\" > \"$1/rows.csv\"; s=$?; cp \"$1/rows.csv\" \"$4\"; exit $s",
        {sample, dir.file("kept.csv")});
    if (r.exited(99) || (r.status != 1 && r.err.find("unshare") != std::string::npos))
        GTEST_SKIP() << "no small file system can be made here: " << r.err;
    EXPECT_TRUE(r.exited(1)) << r.status << " " << r.err;
    EXPECT_EQ(r.err, "tickora decode: cannot write standard output: No space left on device\n");
    const std::string kept = readFile(dir.file("kept.csv"));
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), all.out.size());
    EXPECT_EQ(all.out.compare(0, kept.size(), kept), 0) << "the rows kept are not the first";

    const Outcome synth = inSmallFileSystem(small, "exec \"$2\" synth \"$1/big.pcap\" --packets 2000", {});
    EXPECT_TRUE(synth.exited(1)) << synth.status << " " << synth.err;
    EXPECT_EQ(synth.err, "tickora synth: " + small +
                             "/big.pcap: could not write the whole capture: No space left on device\n");
}

// A reader that goes away: at once (its end closed before the tool writes)
// or after the first line, as `head -1` does. Whether the pipe's signal is
// left as it is or ignored on the way in, the tool says nothing and ends
// as the signal ends it (or, had it not written at all, with 0).
TEST(ExitStatus, AClosedPipeEndsItQuietly) {
    TempDir dir;
    const std::string sample = dir.file("sample.pcap");
    ASSERT_TRUE(tickora({"synth", sample, "--packets", "2000"}).exited(0));
    const std::vector<std::vector<std::string>> commands = {
        {"decode", sample}, {"decode", sample, "--format", "json"}, {"codes", sample}, {"--help"}};
    for (const bool ignored : {false, true}) {
        for (const auto& args : commands) {
            SCOPED_TRACE(args.front() + (ignored ? ", the signal ignored" : ""));
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
            Streams closed;
            closed.outputFd = ends[1];
            closed.pipeSignalIgnored = ignored;
            const Outcome r = tickoraWith(args, closed);
            EXPECT_TRUE(r.exited(0) || r.signal == SIGPIPE) << r.status << " " << r.signal;
            EXPECT_EQ(r.err, "");
        }
        // `tickora decode | head -1`, the tool's status kept in a file.
        Streams plain;
        const Outcome head = runWith(
            {"sh", "-c",
             std::string(ignored ? "trap '' PIPE; " : "") +
                 "{ \"$1\" decode \"$2\"; echo $? > \"$3\"; } | head -1",
             "pipe", TICKORA_TOOL, sample, dir.file("status")},
            plain);
        EXPECT_TRUE(head.exited(0));
        EXPECT_EQ(head.out.substr(0, 12), "packet,time,");
        EXPECT_EQ(lines(head.out).size(), 1u);
        EXPECT_EQ(head.err, "");
        const std::string status = readFile(dir.file("status"));
        EXPECT_TRUE(status == "0\n" || status == std::to_string(128 + SIGPIPE) + "\n") << status;
    }
}

}  // namespace
