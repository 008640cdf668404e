#include "frame/log_stream.h"

#include <cstdio>
#include <cstring>

namespace tk {
namespace {

// Opened by the library's static initialisation, before any export can be
// called (the shared object's constructor, the DLL's start-up), and closed
// by its static destruction at unload.
class LogStream {
public:
    // fopen shares the file with other processes on both systems.
    LogStream() : file_(std::fopen("tickora.log", "wb")) {}
    ~LogStream() {
        if (file_) std::fclose(file_);
    }
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    void line(const char* text) {
        if (!file_) return;
        std::fwrite(text, 1, std::strlen(text), file_);
        std::fwrite("\r\n", 1, 2, file_);
        std::fflush(file_);
    }

private:
    std::FILE* file_;
};

LogStream gLogStream;

}  // namespace

void writeLogLine(const char* line) { gLogStream.line(line); }

}  // namespace tk
