// Messages on standard error, for every subcommand.
#pragma once

#include <fmt/core.h>

#include <string_view>
#include <utility>

namespace tool {

// A message on standard error. A closed or full standard error loses the
// message, never the work: nothing here throws or fails.
void sayText(std::string_view text);
template <typename... Args>
void say(fmt::format_string<Args...> format, Args&&... args) {
    sayText(fmt::format(format, std::forward<Args>(args)...));
}

// Run first: a standard stream the program was started without (`2>&-`) is
// opened on /dev/null the wrong way round, so that writes to it fail as on
// a closed stream while no file the program opens takes its number (and
// its messages).
void holdStandardStreams();

}  // namespace tool
