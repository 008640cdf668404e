// The walk as the exports run it: each trace point prints its line from a
// reader's trace set (console lines, laid out in place where the set is
// known when compiled), and the header dump.
#pragma once

#include "trace/console.h"
#include "wire/walk_loop.h"

namespace tk {

// A reader's texts for the trace points of the walk. Values, in order:
//   packets:              packet tag (char), block-count bytes read little
//                         endian (int16), block count (int16)
//   blockLength:          length as int16, its bytes read little endian
//   afterDecompression:   last block size, decompressor result code
//   found:                transaction code
//   different:            transaction code, filter
//   finalSize:            last block size
//   codeRead:             the transaction code's bytes read little endian
//                         (int16), before the code is compared
// zeroLength is the line for a block the walk passes over: an empty block in
// the compressed walk, a compressed block in the in-place walk. headerDump
// says when the header dump of each decompressed message prints.
struct WalkTrace {
    TraceLine start, packets, blockLength, zeroLength, beforeDecompression,
        afterDecompression, found, different, finalSize, done;
    TraceLine codeRead{};
    Print headerDump = Print::Debug;
};

// The line of trace point p in a trace set.
constexpr TraceLine WalkTrace::*member(WalkPoint p) {
    constexpr TraceLine WalkTrace::*lines[] = {
        &WalkTrace::start,       &WalkTrace::packets,    &WalkTrace::blockLength,
        &WalkTrace::zeroLength,  &WalkTrace::beforeDecompression,
        &WalkTrace::afterDecompression, &WalkTrace::found, &WalkTrace::different,
        &WalkTrace::finalSize,   &WalkTrace::done,       &WalkTrace::codeRead};
    return lines[static_cast<int>(p)];
}
static_assert(member(WalkPoint::Start) == &WalkTrace::start &&
                  member(WalkPoint::Found) == &WalkTrace::found &&
                  member(WalkPoint::CodeRead) == &WalkTrace::codeRead,
              "the trace points in the order of WalkPoint");

// The buffers an export is handed, with the capacities stated to hosts
// (an export of the in-place walks is handed no scratch buffer).
WalkBuffers exportBuffers(const char* packet, char* scratch = nullptr);

// Walks the packet and returns the last block size: the decompressed size of
// the last non-empty block, 0 when there was none. A block whose length field
// or data would reach beyond packetCapacity, or whose output does not fit in
// the scratch room left, ends the walk there (the result is then that of the
// blocks before it); a message too short to hold its broadcast header is
// passed over.
uint32_t walk(const WalkBuffers& buffers, int32_t filterTrCode, const WalkTrace& trace,
              const WalkOptions& options, WalkVisitor& visitor);

// Prints the one-line dump of a broadcast header when `when` allows.
void dumpHeader(HeaderDump form, const uint8_t* header, Print when = Print::Debug);

// The header dump's two forms, taken apart when compiled like every trace
// line (readers that print the dump always print it for every message).
inline constexpr TraceLine kFoDump{Print::Always, "%i %c%c %i %i Msg HDR LEN %i  END \n"};
inline constexpr TraceLine kCmDump{
    Print::Always, "\t\tMsg HDR start %c %c %i %c%c %i %i Msg HDR LEN %i  END \n"};
static_assert(kFoDump.compiled.plain && kCmDump.compiled.plain, "plain conversions only");

// The dump of header h laid out by out.line<kFoDump or kCmDump>(values...).
template <typename Out>
inline void dumpTo(Out& out, HeaderDump form, const uint8_t* h) {
    const int32_t headerLong = be32s(h + hdr::HeaderLong);
    const int32_t trCode = be16s(h + hdr::TrCode);
    const int32_t headerCode = be16(h + hdr::HeaderCode);
    const int32_t length = be16(h + hdr::MessageLength);
    const char c0 = static_cast<char>(h[hdr::HeaderChars]);
    const char c1 = static_cast<char>(h[hdr::HeaderChars + 1]);
    if (form == HeaderDump::FO) {
        out.template line<kFoDump>(headerLong, c0, c1, trCode, headerCode, length);
    } else if (form == HeaderDump::CM) {
        out.template line<kCmDump>(static_cast<char>(h[hdr::HeaderStart]),
                                   static_cast<char>(h[hdr::HeaderStart + 1]), headerLong, c0,
                                   c1, trCode, headerCode, length);
    }
}

namespace walk_detail {

// The found line shows the filter's code, so one walk formats it once (a
// line of one integer laid out in place, any other through the formatter).
struct FoundLine {
    char text[128];
    size_t length = 0;
    bool ready = false;

    // Inline: a line that does not print costs its test.
    inline __attribute__((always_inline)) void print(const TraceLine& line, int32_t code) {
        if (prints(line)) printNow(line, code);
    }

    void printNow(const TraceLine& line, int32_t code) {
        if (!ready) {
            if (isIntLine(line) && intLineBytes(line) <= sizeof text) {
                length = static_cast<size_t>(formatIntLine(text, line, code) - text);
            } else {
                length = formatLineTo(text, sizeof text, line, code);
                if (length >= sizeof text - 1) return trace(line, code);
            }
            ready = true;
        }
        sayBytes(text, length);
    }
};

// The walk's lines from a trace set handed over when the program runs:
// each formatted from its text.
class TracedLines {
public:
    explicit TracedLines(const WalkTrace& t) : t_(t) {}
    template <WalkPoint P, typename... Values>
    inline __attribute__((always_inline)) void line(Values... values) {
        trace(t_.*member(P), values...);
    }
    inline __attribute__((always_inline)) void found(int32_t code) { found_.print(t_.found, code); }
    void dump(HeaderDump form, const uint8_t* h) {
        if (prints(t_.headerDump)) dumpHeader(form, h, t_.headerDump);
    }

private:
    const WalkTrace& t_;
    FoundLine found_;
};

// One line of a trace set known when compiled, as an object of its own (a
// line that can be laid out by layOutLine).
template <const WalkTrace& T, WalkPoint P>
struct KnownLine {
    static constexpr TraceLine line = T.*member(P);
};

// The walk's lines from a trace set known when compiled: each plain bounded
// line laid out in place into the thread's batch, looked up once a walk.
template <const WalkTrace& T>
class KnownLines {
public:
    explicit KnownLines(ConsoleBatch& batch) : batch_(batch) {}
    template <WalkPoint P, typename... Values>
    inline __attribute__((always_inline)) void line(Values... values) {
        constexpr const TraceLine& L = KnownLine<T, P>::line;
        if constexpr (L.compiled.maxBytes > 0 && L.compiled.count == sizeof...(Values) + 1 &&
                      L.compiled.maxBytes <= ConsoleBatch::kCapacity) {
            batch_.line<L>(values...);
        } else {
            trace(L, values...);
        }
    }
    inline __attribute__((always_inline)) void found(int32_t code) {
        line<WalkPoint::Found>(code);
    }
    void dump(HeaderDump form, const uint8_t* h) {
        if (prints(T.headerDump)) dumpTo(batch_, form, h);
    }

private:
    ConsoleBatch& batch_;
};

}  // namespace walk_detail

template <typename Visitor>
uint32_t walkWith(const WalkBuffers& b, int32_t filterTrCode, const WalkTrace& t,
                  const WalkOptions& o, Visitor& visitor) {
    ConsoleBatch console;
    walk_detail::TracedLines lines(t);
    return walk_detail::walkLines(b, filterTrCode, lines, o, visitor);
}

// walkWith with a trace set known when compiled (T: a constant WalkTrace of
// namespace scope): its plain lines are laid out in place, and the thread's
// batch is looked up once.
template <const WalkTrace& T, typename Visitor>
uint32_t walkKnown(const WalkBuffers& b, int32_t filterTrCode, const WalkOptions& o,
                   Visitor& visitor) {
    ConsoleBatch console;
    walk_detail::KnownLines<T> lines(console);
    return walk_detail::walkLines(b, filterTrCode, lines, o, visitor);
}

}  // namespace tk
