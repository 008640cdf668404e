// Dated trace files: names made of a prefix and the day's date stamp, and the
// three record shapes appended to them. Every record is one open for
// appending, the writes and a close; a file that cannot be opened costs only
// its record. Line feeds are stored as CR LF on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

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

// Record shapes: 0 framed, 2 timed, any other value bare. The message is
// stored with its terminating zero byte, then a line feed.
void writeLogRecord(int32_t mode, const char* message, const char* path);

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
