// tickora replay (being written).
#include "commands.h"

namespace tkc {

void addReplay(CLI::App& app) { app.add_subcommand("replay", "(not yet)"); }

}  // namespace tkc
