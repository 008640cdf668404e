// Files the library appends to, written the same on every platform: opened in
// binary mode, every line feed turned into CR LF here; and their deletion.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tk {

class AppendFile {
public:
    explicit AppendFile(const char* path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool ok() const { return file_ != nullptr; }
    // Writes `n` bytes, each line feed as CR LF; zero bytes are written as is.
    void write(const char* text, size_t n);
    void write(const char* text);

private:
    std::FILE* file_;
};

// Deletes the file at `path` when it exists and can be opened for reading;
// one that cannot be read is left as it is.
void removeIfReadable(const char* path);

}  // namespace tk
