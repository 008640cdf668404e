#include "trace/log_stream.h"

#include "trace/text_file.h"

namespace tk {
namespace {

// Other processes may open the file too.
class LogStream {
public:
    LogStream() : file_("tickora.log", TextFile::Open::Empty) {}

    // One system call per line: calls from several threads do not mix
    // their bytes.
    void line(const char* text) const { file_.writeLine(text); }

private:
    TextFile file_;
};

// Opened once, by the first of openLogStream() and writeLogLine(); closed
// by static destruction at unload.
const LogStream& stream() {
    static const LogStream s;
    return s;
}

}  // namespace

void openLogStream() { stream(); }

void writeLogLine(const char* line) { stream().line(line); }

}  // namespace tk
