// tickora synth (being written).
#include "commands.h"

namespace tkc {

void addSynth(CLI::App& app) { app.add_subcommand("synth", "(not yet)"); }

}  // namespace tkc
