/*
 * Writes messages to standard error without ever failing, and puts /dev/null on any missing
 * standard descriptor.
 */
#include "messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tool {

void sayText(std::string_view text) {
    // A short write clears the stream's error flag, so the next message is tried afresh.
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) std::clearerr(stderr);
}

void holdStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);  // the lowest number free: fd
}

}  // namespace tool
