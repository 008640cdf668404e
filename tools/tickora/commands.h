// The subcommands of the tickora tool: each adds itself to the command line
// and runs from its callback when chosen. Rows and summaries go to standard
// output, messages about the input and progress to standard error. A
// subcommand ends the program with a non-zero exit status by throwing
// CLI::RuntimeError(status).
#pragma once

#include <CLI/CLI.hpp>

namespace tkc {

void addSynth(CLI::App& app);
void addDecode(CLI::App& app);
void addCodes(CLI::App& app);
void addReplay(CLI::App& app);
void addListen(CLI::App& app);
void addRecord(CLI::App& app);
void addServe(CLI::App& app);

}  // namespace tkc
