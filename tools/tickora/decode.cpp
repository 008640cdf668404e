// tickora decode (being written).
#include "commands.h"

namespace tkc {

void addDecode(CLI::App& app) { app.add_subcommand("decode", "(not yet)"); }

}  // namespace tkc
