// The walk over one broadcast packet: block count, block positions, LZO1Z
// decompression of every block into the scratch buffer, the transaction-code
// filter and the trace points. Every reader runs this one walk with its own
// trace set, options and visitor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/layout.h"

namespace tk {

// The walk's trace points, in the order a walk passes them. What each
// prints is the business of the trace layer (trace/traced_walk.h); the
// decoding library's walk prints nothing.
enum class WalkPoint : uint8_t {
    Start, Packets, BlockLength, ZeroLength, BeforeDecompression, AfterDecompression, Found,
    Different, FinalSize, Done, CodeRead
};

enum class HeaderDump : uint8_t { FO, CM, None };

// Where the next length field lies: behind the non-empty blocks read so far
// (an empty block is read again and again), or behind every block visited
// so far, an empty block's own length field included.
enum class Stepping : uint8_t { NonEmptyBlocks, AllBlocks };

// Compressed: every block with a length above 0 is decompressed into the
// scratch buffer. InPlace: compressed blocks are stepped over unread, and a
// block whose length is 0 or negative holds its message uncompressed right
// behind the length field; InPlaceZero: the same, but only a length of
// exactly 0 marks an uncompressed block (any other is stepped over, read
// without sign). An uncompressed message does not state its length, so the
// in-place walks end with the first uncompressed block.
enum class Blocks : uint8_t { Compressed, InPlace, InPlaceZero };

struct WalkOptions {
    HeaderDump dump = HeaderDump::FO;
    Stepping stepping = Stepping::NonEmptyBlocks;
    Blocks blocks = Blocks::Compressed;
    // false: every message goes to the visitor and the found and different
    // lines are not printed.
    bool filtered = true;
};

// One message as the walk hands it over: `size` bytes from its 8-byte
// prefix. Only those bytes may be read.
struct Message {
    const uint8_t* block;
    size_t size;
    int32_t trCode;

    const uint8_t* header() const { return block + kPrefixSize; }
    // True when `n` bytes at header offset `off` lie inside the message.
    bool has(size_t off, size_t n) const {
        return kPrefixSize + off <= size && n <= size - kPrefixSize - off;
    }
    // Market-by-price body: the record count as sent, or -1 when the
    // message ends before it.
    int32_t noOfRecords() const {
        return has(kNoOfRecords, 2) ? be16(header() + kNoOfRecords) : -1;
    }
    // How many of the announced records lie wholly inside the message.
    size_t recordsInside(RecordLayout layout) const {
        const int32_t announced = noOfRecords();
        if (announced <= 0) return 0;
        const size_t room = size - kPrefixSize - kFirstRecord;
        const size_t wanted = static_cast<size_t>(announced) * layout.size;
        return wanted <= room ? static_cast<size_t>(announced) : room / layout.size;
    }
    Record record(RecordLayout layout, size_t i) const {
        return {header() + kFirstRecord + i * layout.size, layout};
    }
};

// Why a walk stopped early or passed something over (the exports go on
// quietly; the typed decoder counts them).
enum class WalkFault : uint8_t { BlockBeyondPacket, BadStream, ShortMessage };

class WalkVisitor {
public:
    // A message whose code equals the filter (every message when unfiltered).
    virtual void message(const Message& m) = 0;
    // A message with another code, after the different line.
    virtual void otherMessage(const Message&) {}
    // A block has just been decompressed, before the after-decompression line.
    virtual void decompressed() {}
    // Every message, after the code-read line and before its code is
    // compared with the filter.
    virtual void codeRead(const Message&) {}
    // A compressed block the in-place walk steps over, after its line.
    virtual void passedOver() {}
    virtual void fault(WalkFault) {}

protected:
    ~WalkVisitor() = default;
};

// Byte areas with the capacities the walk may use.
struct WalkBuffers {
    const uint8_t* packet;
    size_t packetCapacity;
    uint8_t* scratch;
    size_t scratchCapacity;
};

}  // namespace tk
