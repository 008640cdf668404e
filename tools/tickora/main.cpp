// tickora: decode a capture of the broadcast offline, replay it into a test
// host, see which messages a feed carries, make a sample, listen live.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <system_error>

#include "commands.h"
#include "tickora/tickora.h"

namespace {

// "tickora" and the subcommand chosen, as messages begin.
std::string commandName(const CLI::App& app) {
    const auto chosen = app.get_subcommands();
    return chosen.empty() ? "tickora" : "tickora " + chosen.front()->get_name();
}

// The first word that is no option names the subcommand: one that is no
// subcommand is said as such (the parser would only ask for a subcommand).
bool unknownSubcommand(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->check_name(word)) return false;
        std::string names;
        for (const CLI::App* sub : app.get_subcommands({}))
            names += (names.empty() ? "" : ", ") + sub->get_name();
        tool::say("tickora: no subcommand {} (the subcommands: {})\n{}", word, names,
                   "Run with --help for more information.\n");
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    tool::holdStandardStreams();
    CLI::App app{"tickora: the exchange broadcast, decoded, replayed, synthesized"};
    app.set_version_flag("-V,--version", fmt::format("tickora {}", TICKORA_VERSION),
                         "Print the version and exit");
    app.require_subcommand(1);
    tool::addSynth(app);
    tool::addDecode(app);
    tool::addCodes(app);
    tool::addReplay(app);
    tool::addListen(app);
    tool::addRecord(app);
    tool::addServe(app);
    if (unknownSubcommand(app, argc, argv)) return tool::kUsage;
    int status = 0;
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        status = e.get_exit_code();  // said by the subcommand
    } catch (const CLI::ParseError& e) {
        // Help and the version end with 0; every mistake in the command
        // line with the one usage status. What the parser prints goes
        // through standard output's own stream, whose failure is seen when
        // it is closed.
        std::ostringstream out;
        status = app.exit(e, out) == 0 ? 0 : tool::kUsage;
        const std::string text = out.str();
        std::fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::system_error& e) {
        // Rows and summaries printed through {fmt} throw when standard
        // output fails.
        const int error = e.code().category() == std::generic_category() ||
                                  e.code().category() == std::system_category()
                              ? e.code().value()
                              : EIO;
        if (error == EPIPE) tool::pipeClosed();
        tool::say("{}: cannot write standard output: {}\n", commandName(app),
                   std::strerror(error));
        status = tool::kFailed;
    } catch (const std::exception& e) {
        tool::say("{}: {}\n", commandName(app), e.what());
        status = tool::kFailed;
    }
    return tool::closeStandardOutput(commandName(app), status);
}
