#include "trace/text_file.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tk {
namespace {

#if defined(_WIN32)
// Shared with other processes, as the C runtime opens files. A file opened
// for appending gets the right to append only: the system then puts every
// write at the end of the file at once, as O_APPEND does elsewhere, where
// the C runtime's own appending moves to the end and writes in two steps
// that a writer on another handle can come between.
int openFile(const char* path, bool append) {
    if (!append)
        return _open(path, _O_WRONLY | _O_CREAT | _O_BINARY | _O_TRUNC, _S_IREAD | _S_IWRITE);
    const HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);  // binary
    if (fd < 0) CloseHandle(h);
    return fd;
}
int openForReading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
void writeAll(int fd, const char* bytes, size_t n) { _write(fd, bytes, static_cast<unsigned>(n)); }
void closeFile(int fd) { _close(fd); }
#else
int openFile(const char* path, bool append) {
    return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
}
int openForReading(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }
void writeAll(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, bytes, n);
        if (w <= 0) return;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
}
void closeFile(int fd) { ::close(fd); }
#endif

// Appends `n` bytes of `text` behind the `used` bytes of `buffer` (room for
// `capacity`), each line feed as CR LF, handing a full buffer to the system
// first; a CR LF pair is never split.
void appendTurned(int fd, char* buffer, size_t capacity, size_t& used, const char* text,
                  size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const bool lineFeed = text[i] == '\n';
        if (used + (lineFeed ? 2 : 1) > capacity) {
            writeAll(fd, buffer, used);
            used = 0;
        }
        if (lineFeed) buffer[used++] = '\r';
        buffer[used++] = text[i];
    }
}

}  // namespace

TextFile::TextFile(const char* path, Open open) { this->open(path, open); }

bool TextFile::open(const char* path, Open open) {
    if (fd_ < 0) fd_ = openFile(path, open == Open::Append);
    return fd_ >= 0;
}

TextFile::~TextFile() {
    if (fd_ < 0) return;
    flush();
    closeFile(fd_);
}

void TextFile::write(const char* text, size_t n) {
    if (fd_ >= 0) appendTurned(fd_, buffer_, sizeof buffer_, used_, text, n);
}

void TextFile::writeWhole(const Piece* pieces, size_t count) {
    if (fd_ < 0) return;
    size_t bytes = 0;
    for (size_t p = 0; p < count; ++p) {
        bytes += pieces[p].n;
        for (size_t i = 0; i < pieces[p].n; ++i) bytes += pieces[p].text[i] == '\n';
    }
    if (used_ + bytes > sizeof buffer_) flush();
    for (size_t p = 0; p < count; ++p) write(pieces[p].text, pieces[p].n);
}

void TextFile::flush() {
    if (fd_ >= 0 && used_ > 0) writeAll(fd_, buffer_, used_);
    used_ = 0;
}

void TextFile::writeLine(const char* text) const {
    if (fd_ < 0) return;
    char line[512];
    size_t used = 0;
    appendTurned(fd_, line, sizeof line, used, text, std::strlen(text));
    appendTurned(fd_, line, sizeof line, used, "\n", 1);
    writeAll(fd_, line, used);
}

void removeIfReadable(const char* path) {
    const int fd = openForReading(path);
    if (fd < 0) return;
    closeFile(fd);
    std::remove(path);
}

}  // namespace tk
