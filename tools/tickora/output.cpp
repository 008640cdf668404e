// The ends of a run: failures said once, standard output checked when it is
// closed, a closed pipe taken as the reader's wish to stop.
#include <fmt/core.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "commands.h"

namespace tool {

void fail(const std::string& command, const std::string& message, int status) {
    say("{}: {}\n", command, message);
    throw CLI::RuntimeError(status);
}

void pipeClosed() {
    // Ended as a reader like `head` expects: by the pipe's signal, also when
    // it was ignored on the way in (which is how a write saw EPIPE).
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE);  // the signal is blocked: the status a shell would show
}

void outputFailed(const std::string& command, int error) {
    if (error == EPIPE) pipeClosed();
    fail(command,
         fmt::format("cannot write standard output: {}", std::strerror(error ? error : EIO)));
}

int closeStandardOutput(const std::string& command, int status) {
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    int error = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (!error) error = errno;
    if (flushed && closed && !failedBefore) return status;
    if (error == EPIPE) pipeClosed();
    if (status != 0) return status;  // the failure that ended it was said
    say("{}: cannot write standard output: {}\n", command,
        std::strerror(error ? error : EIO));
    return kFailed;
}

}  // namespace tool
