// Files the library writes, the same bytes on every platform: opened by name
// through the system's own file calls (no buffered C stream, so writing a
// record allocates nothing), every line feed turned into CR LF here; and
// their deletion.
#pragma once

#include <cstddef>

namespace tk {

class TextFile {
public:
    enum class Open { Append, Empty };  // Empty: created or emptied
    explicit TextFile(const char* path, Open open = Open::Append);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Writes `n` bytes, each line feed as CR LF; zero bytes are written as is.
    void write(const char* text, size_t n);
    void write(const char* text);
    // Hands what is collected to the system.
    void flush();
    // Writes `text` and a line end at once, as write() would turn them,
    // without touching what write() collects: several threads may write
    // lines to one file this way.
    void writeLine(const char* text) const;

private:
    int fd_;
    size_t used_ = 0;
    char buffer_[512];
};

// Deletes the file at `path` when it exists and can be opened for reading;
// one that cannot be read is left as it is.
void removeIfReadable(const char* path);

}  // namespace tk
