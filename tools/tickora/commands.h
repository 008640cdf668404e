// The subcommands of the tickora tool: each adds itself to the command line
// and runs from its callback when chosen. Rows and summaries go to standard
// output, messages about the input and progress to standard error. Every
// subcommand ends with the same exit statuses: 0 when it did all it was
// asked, kFailed when the work failed (input unreadable, output not fully
// written, a capture not made), kUsage when the command line is wrong. A
// subcommand ends the program early by throwing CLI::RuntimeError(status),
// through fail() below.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "messages.h"

namespace tool {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

void addSynth(CLI::App& app);
void addDecode(CLI::App& app);
void addCodes(CLI::App& app);
void addReplay(CLI::App& app);
void addListen(CLI::App& app);
void addRecord(CLI::App& app);
void addServe(CLI::App& app);

// "`command`: `message`" on standard error, then the end with `status`.
[[noreturn]] void fail(const std::string& command, const std::string& message,
                       int status = kFailed);

// Ends the program as a closed pipe's signal does: quietly.
[[noreturn]] void pipeClosed();

// A write to standard output (or a copy of it) failed with `error`: a
// reader that went away (a closed pipe) ends the program as the pipe's
// signal would, quietly; anything else is said once and ends it with
// kFailed.
[[noreturn]] void outputFailed(const std::string& command, int error);

// Flushes and closes standard output at the end of a run that ended with
// `status`; the status to exit with (kFailed when what was written did not
// all reach its file).
int closeStandardOutput(const std::string& command, int status);

}  // namespace tool
