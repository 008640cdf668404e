#include "frame/log_stream.h"

#include "platform/text_file.h"

namespace tk {
namespace {

// Opened by the library's static initialisation, before any export can be
// called (the shared object's constructor, the DLL's start-up), and closed
// by its static destruction at unload. Other processes may open the file
// too.
class LogStream {
public:
    LogStream() : file_("tickora.log", TextFile::Open::Empty) {}

    // One system call per line: calls from several threads do not mix
    // their bytes.
    void line(const char* text) const { file_.writeLine(text); }

private:
    TextFile file_;
};

LogStream gLogStream;

}  // namespace

void writeLogLine(const char* line) { gLogStream.line(line); }

}  // namespace tk
