// Dated trace files: names made of a prefix and the day's date stamp, and the
// three record shapes appended to them, one open and one close per file per
// call. Line feeds are stored as CR LF on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "trace/text_file.h"

namespace tk {

constexpr size_t kFileNameCapacity = 1024;

// Appends the date stamp "%d-%m-%y" (mode 1: "%d-%m-%y_%H-%M-%S") of the
// current local time to the zero-terminated `name` (capacity 1024, the stamp
// cut to fit) and prints "Current Time: %s" and "File Name: %s", always.
void appendTimeStamp(char* name, int16_t mode);

// Fills `name` with prefix, date stamp and ".log", printing the two lines of
// appendTimeStamp. The prefix is one of the library's own, at most
// kMaxTracePrefix characters.
constexpr size_t kMaxTracePrefix = 32;
void datedTraceFileNameOf(char (&name)[kFileNameCapacity], const char* prefix);
template <size_t N>
void datedTraceFileName(char (&name)[kFileNameCapacity], const char (&prefix)[N]) {
    static_assert(N <= kMaxTracePrefix + 1, "a trace file prefix of the library's own");
    datedTraceFileNameOf(name, prefix);
}

// The records one call appends to one file. The file is opened for
// appending at the first record (a call without records creates no file),
// every record of the call goes through that one open, and it is closed when
// the object goes at the end of the call. The name is the one the call made
// at its start; the time in framed and timed records is read per record, so
// a call that runs past midnight still writes its file, with the new day's
// time in its late records. A file that cannot be opened costs the call's
// records and nothing else.
//
// Each record reaches the system in one write when it fits the buffer
// (TextFile::kBufferSize bytes): calls on other threads appending to the
// same file at the same time never come in the middle of such a record.
class TraceFile {
public:
    // `path` is kept, not copied: it lives as long as the object.
    explicit TraceFile(const char* path) : path_(path) {}
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Record shapes: 0 framed, 2 timed, any other value bare. The message
    // is stored with its terminating zero byte, then a line feed.
    void record(int32_t mode, const char* message);

private:
    const char* path_;
    bool opened_ = false;  // the one open was tried
    TextFile file_;
};

// The current local time as 24 characters, "Www Mmm dd hh:mm:ss yyyy",
// English names, the day with a leading zero.
void dateAndTimeText(char (&text)[25]);

// The clock the stamps read; tests replace it to stand at a given moment.
using Clock = std::time_t (*)();
void setClock(Clock clock);
std::time_t now();
// Local broken-down time of `t`.
std::tm localTime(std::time_t t);

}  // namespace tk
