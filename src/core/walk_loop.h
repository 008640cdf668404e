// The walk's loop, laid out in the reader that runs it: with the reader's
// own (final) visitor type, its calls are direct and the hooks it does not
// override cost nothing. walk() is this loop over any WalkVisitor.
#pragma once

#include <lzo/lzo1z.h>

#include "core/walk.h"

namespace tk {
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

// Hands one message to the filter and the visitor.
template <typename Visitor>
inline __attribute__((always_inline)) void handle(const Message& m, int32_t filterTrCode,
                                                  const WalkTrace& t, const WalkOptions& o,
                                                  FoundLine& found, Visitor& visitor) {
    trace(t.codeRead, le16s(m.header() + hdr::TrCode));
    visitor.codeRead(m);
    if (!o.filtered) {
        visitor.message(m);
    } else if (m.trCode == filterTrCode) {
        found.print(t.found, m.trCode);
        visitor.message(m);
    } else {
        trace(t.different, m.trCode, filterTrCode);
        visitor.otherMessage(m);
    }
}

}  // namespace walk_detail

template <typename Visitor>
uint32_t walkWith(const WalkBuffers& b, int32_t filterTrCode, const WalkTrace& t,
                  const WalkOptions& o, Visitor& visitor) {
    using walk_detail::FoundLine;
    using walk_detail::handle;
    ConsoleBatch console;
    trace(t.start);
    if (b.packetCapacity < 4) return 0;
    const uint8_t* packet = b.packet;
    const int32_t blocks = blockCount(packet);
    trace(t.packets, static_cast<char>(packet[0]), le16s(packet + kBlockCount), blocks);

    // Positions stay below the packet capacity (under 32768), so these sums
    // never leave the range of the 16-bit values they stand for.
    size_t runningCompressed = 0;
    size_t blocksRead = 0;
    size_t runningDecompressed = 0;
    lzo_uint lastBlockSize = 0;
    FoundLine found;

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
        trace(t.blockLength, static_cast<int16_t>(length), le16s(field));

        if (o.blocks != Blocks::Compressed) {
            const bool uncompressed = o.blocks == Blocks::InPlace
                                          ? static_cast<int16_t>(length) <= 0
                                          : length == 0;
            if (!uncompressed) {
                trace(t.zeroLength);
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
            trace(t.beforeDecompression);
            trace(t.afterDecompression, 0, 0);
            Message m{field + 2, b.packetCapacity - pos - 2, 0};
            if (m.has(hdr::TrCode, 2)) {
                m.trCode = be16s(m.header() + hdr::TrCode);
                handle(m, filterTrCode, t, o, found, visitor);
            } else {
                visitor.fault(WalkFault::ShortMessage);
            }
            break;
        }

        if (length == 0) {
            trace(t.zeroLength);
            continue;
        }
        if (pos + 2 + length > b.packetCapacity) {
            visitor.fault(WalkFault::BlockBeyondPacket);
            break;
        }
        ++blocksRead;
        runningCompressed += length;

        uint8_t* dst = b.scratch + runningDecompressed;
        trace(t.beforeDecompression);
        const lzo_uint fitted = lastBlockSize;
        lastBlockSize = b.scratchCapacity - runningDecompressed;
        const int rc = lzo1z_decompress_safe(field + 2, length, dst, &lastBlockSize, nullptr);
        visitor.decompressed();
        trace(t.afterDecompression, static_cast<int32_t>(lastBlockSize), rc);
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
        if (prints(t.headerDump)) dumpHeader(o.dump, m.header(), t.headerDump);
        m.trCode = be16s(m.header() + hdr::TrCode);
        handle(m, filterTrCode, t, o, found, visitor);
    }

    trace(t.finalSize, static_cast<int32_t>(lastBlockSize));
    trace(t.done);
    return static_cast<uint32_t>(lastBlockSize);
}

}  // namespace tk
