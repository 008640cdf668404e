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
#include <cstring>
#include <type_traits>
#include <utility>

#include "wire/digits.h"
#include "trace/debug.h"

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

// The pieces of integer lines, inline where lines are laid out.
namespace console {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of `value` (with its sign unless isUnsigned) written at
// `out`, which has room for 11 characters; returns their end. Kept apart
// from core/digits.h, whose writers store whole words past the digits (32
// bytes of room): lines here are laid out in exactly their maxBytes. The number of
// digits comes from the value's bit width, then the digits are written from
// the last, two at a time.
inline char* digitsAt(char* out, int32_t value, bool isUnsigned) {
    const bool negative = !isUnsigned && value < 0;
    uint32_t m = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (negative) *out++ = '-';
    if (m < 10) {
        *out = static_cast<char>('0' + m);
        return out + 1;
    }
    if (m < 100) {
        std::memcpy(out, kDigitPairs + m * 2, 2);
        return out + 2;
    }
    static constexpr uint32_t kTens[] = {1u,      10u,      100u,      1000u,      10000u,
                                         100000u, 1000000u, 10000000u, 100000000u, 1000000000u};
    // Bits times log10(2), about: the digits, or one more than them.
    const uint32_t bits = 32u - static_cast<uint32_t>(__builtin_clz(m));
    const uint32_t guess = bits * 1233u >> 12;
    const uint32_t n = guess + (m >= kTens[guess] ? 1u : 0u);
    char* p = out + n;
    // Four digits a step while there are more than four: two independent
    // pairs, half the chain of divisions.
    while (m >= 10000) {
        const uint32_t four = m % 10000;
        m /= 10000;
        p -= 4;
        std::memcpy(p, kDigitPairs + four / 100 * 2, 2);
        std::memcpy(p + 2, kDigitPairs + four % 100 * 2, 2);
    }
    while (m >= 100) {
        const uint32_t pair = m % 100 * 2;
        m /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs + pair, 2);
    }
    if (m >= 10) std::memcpy(p - 2, kDigitPairs + m * 2, 2);
    else p[-1] = static_cast<char>('0' + m);
    return out + n;
}

using digits::copyShort;

}  // namespace console

// Writes `line` with `value` at `out` (room for intLineBytes) and returns
// the end of what it wrote.
inline char* formatIntLine(char* out, const TraceLine& line, int32_t value) {
    const CompiledText::Piece& head = line.compiled.pieces[0];
    const CompiledText::Piece& tail = line.compiled.pieces[1];
    out = console::copyShort(out, line.text + head.start, head.length);
    out = console::digitsAt(out, value, head.conversion == 'u');
    return console::copyShort(out, line.text + tail.start, tail.length);
}

// Room for `n` bytes at the end of this thread's console batch, the collected
// lines going out first when they do not fit; null without a batch or when
// n is above its capacity. Lines laid out there are printed with
// batchTake(end of the last one).
char* batchRoom(size_t n);
void batchTake(char* end);

// The most bytes a line laid out by sayLaidOut may take.
constexpr size_t kLaidOutChunk = 1024;

namespace console {

// Lines i to n of sayLaidOut when no batch collects them, a kilobyte at a
// time through a buffer of its own (out of line: a call with a batch keeps
// a small stack frame).
template <typename LayOut>
__attribute__((noinline)) void sayLaidOutAlone(size_t lineBytes, size_t i, size_t n,
                                               LayOut& layOut) {
    char lines[kLaidOutChunk];
    const size_t perChunk = sizeof lines / lineBytes;
    while (i < n) {
        const size_t end = n - i < perChunk ? n : i + perChunk;
        char* out = lines;
        for (; i < end; ++i) out = layOut(out, i);
        sayBytes(lines, static_cast<size_t>(out - lines));
    }
}

}  // namespace console

// Prints n lines of at most lineBytes (1 to kLaidOutChunk) each,
// layOut(out, i) writing the i-th at out and returning its end: laid out
// back to back straight into the console batch when there is one, otherwise
// in a buffer of its own then handed over, a kilobyte at a time. Callers
// keep lineBytes in range; a size out of it prints nothing.
template <typename LayOut>
void sayLaidOut(size_t lineBytes, size_t n, LayOut layOut) {
    if (lineBytes == 0 || lineBytes > kLaidOutChunk) return;
    const size_t perChunk = kLaidOutChunk / lineBytes;
    for (size_t i = 0; i < n;) {
        const size_t end = n - i < perChunk ? n : i + perChunk;
        char* out = batchRoom((end - i) * lineBytes);
        if (!out) return console::sayLaidOutAlone(lineBytes, i, n, layOut);
        for (; i < end; ++i) out = layOut(out, i);
        batchTake(out);
    }
}

namespace console {

// digitsAt for every integer of a line known when compiled, whose values
// may well have nine or ten digits (a ticker record's token is its bytes
// read in the other byte order): such a value's first one or two digits,
// then its last eight at once from the digit writer's table (core/digits.h),
// stored in the byte order of every platform the library runs on (little
// endian); a shorter one as digitsAt writes it.
inline __attribute__((always_inline)) char* wideDigitsAt(char* out, int32_t value,
                                                        bool isUnsigned) {
    const bool negative = !isUnsigned && value < 0;
    const uint32_t m = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (m < 100000000u) return digitsAt(out, value, isUnsigned);
    if (negative) *out++ = '-';
    const uint32_t top = m / 100000000u;
    const uint64_t last = digits::eightDigits(m - top * 100000000u) + digits::kZeros;
    if (top >= 10) {
        std::memcpy(out, kDigitPairs + top * 2, 2);
        out += 2;
    } else {
        *out++ = static_cast<char>('0' + top);
    }
    std::memcpy(out, &last, 8);
    return out + 8;
}

template <const TraceLine& L, size_t I>
inline char* layOutPiece(char* out, int32_t value) {
    constexpr CompiledText::Piece p = L.compiled.pieces[I];
    out = copyShort(out, L.text + p.start, p.length);
    if constexpr (p.conversion == 'c') {
        *out = static_cast<char>(value);
        return out + 1;
    } else {
        return wideDigitsAt(out, value, p.conversion == 'u');
    }
}

template <const TraceLine& L, size_t... I>
inline char* layOutKnown(char* out, const int32_t* values, std::index_sequence<I...>) {
    ((out = layOutPiece<L, I>(out, values[I])), ...);
    constexpr CompiledText::Piece last = L.compiled.pieces[sizeof...(I)];
    return copyShort(out, L.text + last.start, last.length);
}

}  // namespace console

// A line known when compiled (L: a constant TraceLine of namespace scope
// whose text is plain and bounded, a value for each conversion, no %s) laid
// out at `out`, which has room for its maxBytes; returns the end. Its
// literal pieces are copied at their constant lengths: the same bytes as
// trace(L, values...), without going over the text.
template <const TraceLine& L, typename... Values>
inline char* layOutLine(char* out, Values... values) {
    static_assert(L.compiled.maxBytes > 0 && L.compiled.count == sizeof...(Values) + 1,
                  "a plain bounded text, a value for each conversion");
    const int32_t v[] = {static_cast<int32_t>(values)..., 0};
    return console::layOutKnown<L>(out, v, std::make_index_sequence<sizeof...(Values)>());
}

// trace(L, values...) for a line known when compiled (as layOutLine): laid
// out in place behind the batch's collected lines.
template <const TraceLine& L, typename... Values>
inline void traceKnown(Values... values) {
    if (!prints(L)) return;
    if (char* room = batchRoom(L.compiled.maxBytes)) batchTake(layOutLine<L>(room, values...));
    else trace(L, values...);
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
    // batchRoom() and batchTake() of the thread's batch.
    char* room(size_t n);
    void take(char* end);
    // traceKnown<L>(values...) into the batch this thread's lines collect in
    // (this one, or the outer one that owns the buffer), found when this
    // object was made: a caller printing many lines looks the thread's
    // batch up once, not once a line.
    template <const TraceLine& L, typename... Values>
    inline void line(Values... values) {
        static_assert(L.compiled.maxBytes <= kCapacity, "a line that fits the batch");
        if (!prints(L)) return;
        ConsoleBatch& b = *active_;
        if (L.compiled.maxBytes > kCapacity - b.len_) b.flush();
        b.len_ = static_cast<size_t>(layOutLine<L>(b.buf_ + b.len_, values...) - b.buf_);
    }
    // Room for all the lines of a typical reader call (ProcessMBP prints
    // about 6 KB a packet): they reach the C runtime's stream in one piece,
    // and its own writes happen after the call's work, not between.
    static constexpr size_t kCapacity = 8192;

private:
    bool owner_;
    ConsoleBatch* active_;
    size_t len_ = 0;
    char buf_[kCapacity];
};

}  // namespace tk
