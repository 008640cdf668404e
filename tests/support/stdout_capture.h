// Captures what the process writes to standard output (file descriptor 1,
// through any C runtime buffer) between construction and take().
#pragma once

#include <string>

namespace test_support {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture and returns every byte written meanwhile.
    std::string take();

private:
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace test_support
