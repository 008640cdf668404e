// Trace lines on standard output. A line is a printf-style text plus when it
// prints; texts are kept verbatim in each reader's trace set.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "frame/debug.h"

namespace tk {

enum class Print : unsigned char { Never, Debug, Always };

struct TraceLine {
    Print when;
    const char* text;
};

// Prints unconditionally.
void say(const char* format, ...);

// While an object of this class lives, the lines its thread prints collect in
// a buffer and reach standard output whole lines at a time, in order, when
// the buffer fills and when the object goes away: one reader call costs a
// few writes to the C runtime's stream instead of one per line. The first
// object of a thread owns the buffer; nested ones share it.
class ConsoleBatch {
public:
    ConsoleBatch();
    ~ConsoleBatch();
    ConsoleBatch(const ConsoleBatch&) = delete;
    ConsoleBatch& operator=(const ConsoleBatch&) = delete;

    // The batch collecting this thread's lines, if any.
    static ConsoleBatch* current();
    // Adds one whole line; the collected lines go out first when it does not fit.
    void append(const char* line, size_t n);
    void flush();
    static constexpr size_t kCapacity = 4096;

private:
    bool owner_;
    size_t len_ = 0;
    char buf_[kCapacity];
};

// Prints `line` with its values when its rule allows (Debug: only while the
// debug switch is on). Inline, so a line that does not print costs a test.
template <typename... Values>
inline void trace(const TraceLine& line, Values... values) {
    if (line.when == Print::Never || (line.when == Print::Debug && !debugOn())) return;
    say(line.text, values...);
}

// Formats into dst (capacity cap, always zero-terminated when cap > 0) and
// returns the length written. The one formatter of the library: %c %d %i
// %u %ld %s are formatted here, %g %f and anything with flags, width or
// precision by the C library's ISO formatter, so both platforms agree.
size_t formatTo(char* dst, size_t cap, const char* format, ...);
size_t vformatTo(char* dst, size_t cap, const char* format, va_list args);

}  // namespace tk
