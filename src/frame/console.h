// Trace lines on standard output. A line is a printf-style text plus when it
// prints; texts are kept verbatim in each reader's trace set.
//
// The one formatter of the library: %c %d %i %u %ld %s are formatted here,
// %g %f and anything with flags, width or precision by the C library's ISO
// formatter, so both platforms print the same bytes. Values are typed, not
// C varargs: every integer is taken as the 32-bit value hosts see (%ld and %d
// alike), %c prints its low byte, %u its bits without sign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "frame/debug.h"

namespace tk {

enum class Print : unsigned char { Never, Debug, Always };

// A text taken apart when the program is compiled: literal pieces, each
// followed by one plain conversion (%c %d %i %u %s, with or without l or h;
// callers pass the value at the width the text names), so
// printing it needs no parsing. Texts with anything else (flags, width,
// precision, %g ...) are marked and go through the general formatter.
struct CompiledText {
    struct Piece {
        uint16_t start = 0, length = 0;  // literal bytes of the text
        char conversion = 0;             // 0: none after this piece
    };
    static constexpr size_t kMaxPieces = 12;
    Piece pieces[kMaxPieces] = {};
    uint8_t count = 0;
    bool plain = false;
    // The longest line a plain text can print (integers at 11 characters,
    // %c at one); 0 when a %s makes it unbounded, and for texts that are not
    // plain: lines are laid out in place only when this is above 0.
    uint16_t maxBytes = 0;

    constexpr explicit CompiledText(const char* t) {
        size_t i = 0, start = 0;
        for (;;) {
            if (t[i] != '%' && t[i] != '\0') {
                ++i;
                continue;
            }
            if (count == kMaxPieces) return;
            Piece& p = pieces[count++];
            p.start = static_cast<uint16_t>(start);
            p.length = static_cast<uint16_t>(i - start);
            if (t[i] == '\0') break;
            size_t j = i + 1;
            while (t[j] == 'l' || t[j] == 'h') ++j;
            const char c = t[j];
            if (c != 'c' && c != 'd' && c != 'i' && c != 'u' && c != 's') return;
            p.conversion = c;
            i = start = j + 1;
        }
        plain = true;
        size_t longest = 0;
        for (size_t k = 0; k < count; ++k) {
            const char c = pieces[k].conversion;
            if (c == 's') return;
            longest += pieces[k].length + (c == 'c' ? 1 : c ? 11 : 0);
        }
        if (longest > UINT16_MAX) return;
        maxBytes = static_cast<uint16_t>(longest);
    }
};

struct TraceLine {
    Print when;
    const char* text;
    CompiledText compiled;

    constexpr TraceLine(Print w, const char* t) : when(w), text(t), compiled(t) {}
    // A trace point a reader does not print.
    constexpr TraceLine() : TraceLine(Print::Never, "") {}
};

// One value of a formatted line.
class Arg {
public:
    enum Kind : unsigned char { Int, Double, Text };

    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr Arg(T v) : kind_(Int), i_(static_cast<int32_t>(v)) {}
    constexpr Arg(double v) : kind_(Double), d_(v) {}
    constexpr Arg(const char* v) : kind_(Text), s_(v) {}

    Kind kind() const { return kind_; }
    int32_t i() const { return kind_ == Int ? i_ : kind_ == Double ? static_cast<int32_t>(d_) : 0; }
    double d() const { return kind_ == Double ? d_ : kind_ == Int ? i_ : 0.0; }
    const char* s() const { return kind_ == Text && s_ ? s_ : "(null)"; }

private:
    Kind kind_;
    union {
        int32_t i_;
        double d_;
        const char* s_;
    };
};

// Prints unconditionally.
void sayArgs(const char* format, const Arg* args, size_t count);
template <typename... Values>
inline void say(const char* format, Values... values) {
    const Arg args[] = {Arg(values)..., Arg(0)};
    sayArgs(format, args, sizeof...(Values));
}

// Whether `line` prints now (Debug: only while the debug switch is on).
inline bool prints(Print when) {
    return when == Print::Always || (when == Print::Debug && debugOn());
}
inline bool prints(const TraceLine& line) { return prints(line.when); }

// Prints `line` with its values when its rule allows. Inline, so a line that
// does not print costs a test.
void sayLine(const TraceLine& line, const Arg* args, size_t count);
template <typename... Values>
inline void trace(const TraceLine& line, Values... values) {
    if (!prints(line)) return;
    const Arg args[] = {Arg(values)..., Arg(0)};
    sayLine(line, args, sizeof...(Values));
}

// Prints bytes already formatted.
void sayBytes(const char* bytes, size_t n);

// A text that is one literal, one integer conversion (%d %i %u) and one
// literal, so that lines of it can be laid out back to back without the
// general path.
constexpr bool isIntLine(const TraceLine& line) {
    const CompiledText& c = line.compiled;
    return c.plain && c.count == 2 && c.pieces[1].conversion == 0 &&
           (c.pieces[0].conversion == 'd' || c.pieces[0].conversion == 'i' ||
            c.pieces[0].conversion == 'u');
}
// The longest line of such a text: its literals and 11 characters of digits.
constexpr size_t intLineBytes(const TraceLine& line) {
    return line.compiled.maxBytes;
}
// Writes `line` with `value` at `out` (room for intLineBytes) and returns
// the end of what it wrote.
char* formatIntLine(char* out, const TraceLine& line, int32_t value);

// Prints `line` once for each of `n` values, value(i) giving the i-th, the
// same bytes as n calls of trace(); an isIntLine text is laid out back to
// back and handed over a kilobyte at a time.
template <typename ValueOf>
void sayIntLines(const TraceLine& line, size_t n, ValueOf value) {
    char lines[1024];
    if (!isIntLine(line) || intLineBytes(line) > sizeof lines) {
        for (size_t i = 0; i < n; ++i) trace(line, value(i));
        return;
    }
    char* out = lines;
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<size_t>(lines + sizeof lines - out) < intLineBytes(line)) {
            sayBytes(lines, static_cast<size_t>(out - lines));
            out = lines;
        }
        out = formatIntLine(out, line, value(i));
    }
    sayBytes(lines, static_cast<size_t>(out - lines));
}

// Formats into dst (capacity cap, always zero-terminated when cap > 0, the
// text cut to fit) and returns the length written.
size_t formatArgs(char* dst, size_t cap, const char* format, const Arg* args, size_t count);
template <typename... Values>
inline size_t formatTo(char* dst, size_t cap, const char* format, Values... values) {
    const Arg args[] = {Arg(values)..., Arg(0)};
    return formatArgs(dst, cap, format, args, sizeof...(Values));
}

// As formatTo, with the text of `line`.
size_t formatLineArgs(char* dst, size_t cap, const TraceLine& line, const Arg* args,
                      size_t count);
template <typename... Values>
inline size_t formatLineTo(char* dst, size_t cap, const TraceLine& line, Values... values) {
    const Arg args[] = {Arg(values)..., Arg(0)};
    return formatLineArgs(dst, cap, line, args, sizeof...(Values));
}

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

    // Formats one line behind the collected ones; false, and nothing added,
    // when it does not fit in the room left. `line` may be null.
    bool append(const TraceLine* line, const char* format, const Arg* args, size_t count);
    // Adds bytes of at most kCapacity, the collected lines going out first
    // when they do not fit.
    void appendBytes(const char* bytes, size_t n);
    void flush();
    static constexpr size_t kCapacity = 4096;

private:
    bool owner_;
    size_t len_ = 0;
    char buf_[kCapacity];
};

}  // namespace tk
