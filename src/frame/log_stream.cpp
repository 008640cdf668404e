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

    void line(const char* text) {
        file_.write(text);
        file_.write("\n");
        file_.flush();
    }

private:
    TextFile file_;
};

LogStream gLogStream;

}  // namespace

void writeLogLine(const char* line) { gLogStream.line(line); }

}  // namespace tk
