// tickora codes (being written).
#include "commands.h"

namespace tkc {

void addCodes(CLI::App& app) { app.add_subcommand("codes", "(not yet)"); }

}  // namespace tkc
