// The walk's loop, laid out in the reader that runs it: with the reader's
// own (final) visitor type and lines, its calls are direct and the hooks it
// does not override cost nothing. Lines say what the trace points print:
// nothing here (walkSilent), a reader's trace set in trace/traced_walk.h.
#pragma once

#include <lzo/lzo1z.h>

#include "wire/walk.h"

namespace tk {

namespace walk_detail {

// Hands one message to the filter and the visitor.
template <typename Lines, typename Visitor>
inline __attribute__((always_inline)) void handle(const Message& m, int32_t filterTrCode,
                                                  Lines& lines, const WalkOptions& o,
                                                  Visitor& visitor) {
    lines.template line<WalkPoint::CodeRead>(le16s(m.header() + hdr::TrCode));
    visitor.codeRead(m);
    if (!o.filtered) {
        visitor.message(m);
    } else if (m.trCode == filterTrCode) {
        lines.found(m.trCode);
        visitor.message(m);
    } else {
        lines.template line<WalkPoint::Different>(m.trCode, filterTrCode);
        visitor.otherMessage(m);
    }
}

template <typename Lines, typename Visitor>
uint32_t walkLines(const WalkBuffers& b, int32_t filterTrCode, Lines& lines,
                   const WalkOptions& o, Visitor& visitor) {
    lines.template line<WalkPoint::Start>();
    if (b.packetCapacity < 4) return 0;
    const uint8_t* packet = b.packet;
    const int32_t blocks = blockCount(packet);
    lines.template line<WalkPoint::Packets>(static_cast<char>(packet[0]), le16s(packet + kBlockCount), blocks);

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
        lines.template line<WalkPoint::BlockLength>(static_cast<int16_t>(length), le16s(field));

        if (o.blocks != Blocks::Compressed) {
            const bool uncompressed = o.blocks == Blocks::InPlace
                                          ? static_cast<int16_t>(length) <= 0
                                          : length == 0;
            if (!uncompressed) {
                lines.template line<WalkPoint::ZeroLength>();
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
            lines.template line<WalkPoint::BeforeDecompression>();
            lines.template line<WalkPoint::AfterDecompression>(0, 0);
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
            lines.template line<WalkPoint::ZeroLength>();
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
        lines.template line<WalkPoint::BeforeDecompression>();
        const lzo_uint fitted = lastBlockSize;
        lastBlockSize = b.scratchCapacity - runningDecompressed;
        const int rc = lzo1z_decompress_safe(field + 2, length, dst, &lastBlockSize, nullptr);
        visitor.decompressed();
        lines.template line<WalkPoint::AfterDecompression>(static_cast<int32_t>(lastBlockSize), rc);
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

    lines.template line<WalkPoint::FinalSize>(static_cast<int32_t>(lastBlockSize));
    lines.template line<WalkPoint::Done>();
    return static_cast<uint32_t>(lastBlockSize);
}

}  // namespace walk_detail

// The walk with no trace point printing: the decoding library's.
struct SilentLines {
    template <WalkPoint P, typename... Values>
    void line(Values...) {}
    void found(int32_t) {}
    void dump(HeaderDump, const uint8_t*) {}
};

template <typename Visitor>
uint32_t walkSilent(const WalkBuffers& b, int32_t filterTrCode, const WalkOptions& o,
                    Visitor& visitor) {
    SilentLines lines;
    return walk_detail::walkLines(b, filterTrCode, lines, o, visitor);
}

}  // namespace tk
