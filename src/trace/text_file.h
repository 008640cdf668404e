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
    // Not open: open() opens it later.
    TextFile() = default;
    explicit TextFile(const char* path, Open open = Open::Append);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens the file at `path` when none is open; false when it cannot be.
    bool open(const char* path, Open open = Open::Append);
    bool ok() const { return fd_ >= 0; }
    // Collects the pieces' bytes, each line feed as CR LF (zero bytes as
    // they are), and hands them to the system when the buffer fills and at
    // the close. Pieces are kept together: when their bytes would not fit
    // behind what is collected, that is handed over first, so pieces that
    // fit the buffer reach the file in one system call and a writer
    // appending to the same file at the same time cannot come between them.
    // Larger ones are written in buffer-sized parts.
    struct Piece {
        const char* text;
        size_t n;
    };
    void writeWhole(const Piece* pieces, size_t count);
    // Writes `text` and a line end at once, line feeds turned as above,
    // without touching what writeWhole() collects: several threads may
    // write lines to one file this way.
    void writeLine(const char* text) const;

    // The most bytes writeWhole() keeps in one system call.
    static constexpr size_t kBufferSize = 4096;

private:
    void write(const char* text, size_t n);
    void flush();

    int fd_ = -1;
    size_t used_ = 0;
    char buffer_[kBufferSize];
};

// Deletes the file at `path` when it exists and can be opened for reading;
// one that cannot be read is left as it is.
void removeIfReadable(const char* path);

}  // namespace tk
