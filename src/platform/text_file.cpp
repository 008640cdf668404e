/*
 * Appends to files in binary mode, storing each line feed as CR LF, and deletes files that exist
 * and can be read.
 */
#include "platform/text_file.h"

#include <cstring>

namespace tk {

AppendFile::AppendFile(const char* path) : file_(std::fopen(path, "ab")) {}

AppendFile::~AppendFile() {
    if (file_) std::fclose(file_);
}

void AppendFile::write(const char* text, size_t n) {
    // A file that failed to open leaves file_ null, so writes do nothing and the destructor closes
    // nothing.
    if (!file_) return;
    const char* end = text + n;
    while (text < end) {
        const char* lf = static_cast<const char*>(std::memchr(text, '\n', end - text));
        const char* stop = lf ? lf : end;
        std::fwrite(text, 1, stop - text, file_);
        if (!lf) break;
        std::fwrite("\r\n", 1, 2, file_);
        text = lf + 1;
    }
}

void AppendFile::write(const char* text) { write(text, std::strlen(text)); }

void removeIfReadable(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    std::fclose(f);
    std::remove(path);
}

}  // namespace tk
