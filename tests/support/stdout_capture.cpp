/*
 * Redirects file descriptor 1 to an unlinked temporary file, then restores it and reads the file
 * back. take() does the work once; the destructor calls it, discarding anything not taken.
 */
#include "support/stdout_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

StdoutCapture::StdoutCapture() {
    // Flushing first keeps output buffered before the capture out of the file.
    std::fflush(stdout);
    char name[] = "/tmp/tickora-stdout-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) throw std::runtime_error("mkstemp");
    unlink(name);
    saved_ = dup(1);
    dup2(file_, 1);
}

std::string StdoutCapture::take() {
    std::string out;
    // After a first take(), saved_ is -1, so later calls return an empty string.
    if (saved_ < 0) return out;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    lseek(file_, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(file_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(file_);
    file_ = -1;
    return out;
}

StdoutCapture::~StdoutCapture() { take(); }

}  // namespace test_support
