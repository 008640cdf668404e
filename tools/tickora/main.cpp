// tickora: decode a capture of the broadcast offline, replay it into a test
// host, see which messages a feed carries, make a sample, listen live.
#include <CLI/CLI.hpp>

#include "commands.h"

int main(int argc, char** argv) {
    CLI::App app{"tickora: the exchange broadcast, decoded, replayed, synthesized"};
    app.require_subcommand(1);
    tkc::addSynth(app);
    tkc::addDecode(app);
    tkc::addCodes(app);
    tkc::addReplay(app);
    tkc::addListen(app);
    tkc::addRecord(app);
    tkc::addServe(app);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
