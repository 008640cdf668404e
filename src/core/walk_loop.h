// The walk's loop, laid out in the reader that runs it: with the reader's
// own (final) visitor type, its calls are direct and the hooks it does not
// override cost nothing. walk() is this loop over any WalkVisitor.
#pragma once

#include <lzo/lzo1z.h>

#include "core/walk.h"

namespace tk {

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
    template <TraceLine WalkTrace::*M, typename... Values>
    inline __attribute__((always_inline)) void line(Values... values) {
        trace(t_.*M, values...);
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
template <const WalkTrace& T, TraceLine WalkTrace::*M>
struct KnownLine {
    static constexpr TraceLine line = T.*M;
};

// The walk's lines from a trace set known when compiled: each plain bounded
// line laid out in place into the thread's batch, looked up once a walk.
template <const WalkTrace& T>
class KnownLines {
public:
    explicit KnownLines(ConsoleBatch& batch) : batch_(batch) {}
    template <TraceLine WalkTrace::*M, typename... Values>
    inline __attribute__((always_inline)) void line(Values... values) {
        constexpr const TraceLine& L = KnownLine<T, M>::line;
        if constexpr (L.compiled.maxBytes > 0 && L.compiled.count == sizeof...(Values) + 1 &&
                      L.compiled.maxBytes <= ConsoleBatch::kCapacity) {
            batch_.line<L>(values...);
        } else {
            trace(L, values...);
        }
    }
    inline __attribute__((always_inline)) void found(int32_t code) {
        line<&WalkTrace::found>(code);
    }
    void dump(HeaderDump form, const uint8_t* h) {
        if (prints(T.headerDump)) dumpTo(batch_, form, h);
    }

private:
    ConsoleBatch& batch_;
};

// Hands one message to the filter and the visitor.
template <typename Lines, typename Visitor>
inline __attribute__((always_inline)) void handle(const Message& m, int32_t filterTrCode,
                                                  Lines& lines, const WalkOptions& o,
                                                  Visitor& visitor) {
    lines.template line<&WalkTrace::codeRead>(le16s(m.header() + hdr::TrCode));
    visitor.codeRead(m);
    if (!o.filtered) {
        visitor.message(m);
    } else if (m.trCode == filterTrCode) {
        lines.found(m.trCode);
        visitor.message(m);
    } else {
        lines.template line<&WalkTrace::different>(m.trCode, filterTrCode);
        visitor.otherMessage(m);
    }
}

}  // namespace walk_detail

namespace walk_detail {

template <typename Lines, typename Visitor>
uint32_t walkLines(const WalkBuffers& b, int32_t filterTrCode, Lines& lines,
                   const WalkOptions& o, Visitor& visitor) {
    lines.template line<&WalkTrace::start>();
    if (b.packetCapacity < 4) return 0;
    const uint8_t* packet = b.packet;
    const int32_t blocks = blockCount(packet);
    lines.template line<&WalkTrace::packets>(static_cast<char>(packet[0]), le16s(packet + kBlockCount), blocks);

    // Positions stay below the packet capacity (the exports' 10240 bytes, a
    // datagram's 65507 at most for the decoding library).
    size_t runningCompressed = 0;
    size_t blocksRead = 0;
    size_t runningDecompressed = 0;
    lzo_uint lastBlockSize = 0;

    for (int32_t done = 0; done < blocks; ++done) {
        const size_t steps = o.stepping == Stepping::AllBlocks ? static_cast<size_t>(done)
                                                                : blocksRead;
        const size_t pos = kFirstBlock + runningCompressed + 2 * steps;
        if (pos + 2 > b.packetCapacity) {
            visitor.fault(WalkFault::BlockBeyondPacket);
            break;
        }
        const uint8_t* field = packet + pos;
        const uint16_t length = be16(field);
        lines.template line<&WalkTrace::blockLength>(static_cast<int16_t>(length), le16s(field));

        if (o.blocks != Blocks::Compressed) {
            const bool uncompressed = o.blocks == Blocks::InPlace
                                          ? static_cast<int16_t>(length) <= 0
                                          : length == 0;
            if (!uncompressed) {
                lines.template line<&WalkTrace::zeroLength>();
                visitor.passedOver();
                if (pos + 2 + length > b.packetCapacity) {
                    visitor.fault(WalkFault::BlockBeyondPacket);
                    break;
                }
                runningCompressed += length;
                ++blocksRead;
                continue;
            }
            // The message lies right behind the length field. Nothing says
            // where it ends, so no block behind it can be found.
            lines.template line<&WalkTrace::beforeDecompression>();
            lines.template line<&WalkTrace::afterDecompression>(0, 0);
            Message m{field + 2, b.packetCapacity - pos - 2, 0};
            if (m.has(hdr::TrCode, 2)) {
                m.trCode = be16s(m.header() + hdr::TrCode);
                handle(m, filterTrCode, lines, o, visitor);
            } else {
                visitor.fault(WalkFault::ShortMessage);
            }
            break;
        }

        if (length == 0) {
            lines.template line<&WalkTrace::zeroLength>();
            continue;
        }
        // A length with its top bit set is one the in-place walk takes for
        // an uncompressed block. In a packet of the exports' size it cannot
        // fit; in a larger datagram it is not decompressed either, so that
        // one block is read one way whatever the packet's size.
        if (length > 0x7FFF || pos + 2 + length > b.packetCapacity) {
            visitor.fault(WalkFault::BlockBeyondPacket);
            break;
        }
        ++blocksRead;
        runningCompressed += length;

        uint8_t* dst = b.scratch + runningDecompressed;
        lines.template line<&WalkTrace::beforeDecompression>();
        const lzo_uint fitted = lastBlockSize;
        lastBlockSize = b.scratchCapacity - runningDecompressed;
        const int rc = lzo1z_decompress_safe(field + 2, length, dst, &lastBlockSize, nullptr);
        visitor.decompressed();
        lines.template line<&WalkTrace::afterDecompression>(static_cast<int32_t>(lastBlockSize), rc);
        // Output that did not fit the room left is cut short: no later block
        // could lie where it belongs, so the walk ends here, its result the
        // size of the last block that fitted.
        if (rc != LZO_E_OK) visitor.fault(WalkFault::BadStream);
        if (rc == LZO_E_OUTPUT_OVERRUN) {
            lastBlockSize = fitted;
            break;
        }
        runningDecompressed += lastBlockSize;

        Message m{dst, lastBlockSize, 0};
        if (!m.has(0, kHeaderSize)) {
            visitor.fault(WalkFault::ShortMessage);
            continue;
        }
        lines.dump(o.dump, m.header());
        m.trCode = be16s(m.header() + hdr::TrCode);
        handle(m, filterTrCode, lines, o, visitor);
    }

    lines.template line<&WalkTrace::finalSize>(static_cast<int32_t>(lastBlockSize));
    lines.template line<&WalkTrace::done>();
    return static_cast<uint32_t>(lastBlockSize);
}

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
