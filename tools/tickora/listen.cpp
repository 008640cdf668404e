// tickora listen (being written).
#include "commands.h"

namespace tkc {

void addListen(CLI::App& app) { app.add_subcommand("listen", "(not yet)"); }

}  // namespace tkc
