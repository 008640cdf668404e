/*
 * Prints a message header in its F&O or CM trace form, builds walk buffers over the exports'
 * fixed-size packet and scratch areas, and passes walk on to walkWith.
 */
#include "core/walk.h"

#include "core/walk_loop.h"

#include "frame/debug.h"
#include "tickora/tickora.h"

namespace tk {

namespace {

// The header dump's two forms, taken apart when compiled like every trace
// line (readers that print the dump always print it for every message).
constexpr TraceLine kFoDump{Print::Always, "%i %c%c %i %i Msg HDR LEN %i  END \n"};
constexpr TraceLine kCmDump{Print::Always,
                            "\t\tMsg HDR start %c %c %i %c%c %i %i Msg HDR LEN %i  END \n"};
// Fails the build if either format compiled to anything beyond plain conversions.
static_assert(kFoDump.compiled.plain && kCmDump.compiled.plain, "plain conversions only");

}  // namespace

void dumpHeader(HeaderDump form, const uint8_t* h, Print when) {
    // Returns before reading h when no form is chosen or the print setting suppresses the dump.
    if (form == HeaderDump::None || !prints(when)) return;
    // The header fields are big-endian: the long field and the transaction code are read signed,
    // the header code and length unsigned.
    const int32_t headerLong = be32s(h + hdr::HeaderLong);
    const int32_t trCode = be16s(h + hdr::TrCode);
    const int32_t headerCode = be16(h + hdr::HeaderCode);
    const int32_t length = be16(h + hdr::MessageLength);
    const char c0 = static_cast<char>(h[hdr::HeaderChars]);
    const char c1 = static_cast<char>(h[hdr::HeaderChars + 1]);
    if (form == HeaderDump::FO) {
        trace(kFoDump, headerLong, c0, c1, trCode, headerCode, length);
    } else {
        // The CM form prints the two header-start characters before the same fields.
        trace(kCmDump, static_cast<char>(h[hdr::HeaderStart]),
              static_cast<char>(h[hdr::HeaderStart + 1]), headerLong, c0, c1, trCode, headerCode,
              length);
    }
}

WalkBuffers exportBuffers(const char* packet, char* scratch) {
    // The packet is always given its full fixed capacity; a null scratch gets a capacity of 0.
    return {reinterpret_cast<const uint8_t*>(packet), TICKORA_PACKET_CAPACITY,
            reinterpret_cast<uint8_t*>(scratch), scratch ? TICKORA_SCRATCH_CAPACITY : 0u};
}

uint32_t walk(const WalkBuffers& b, int32_t filterTrCode, const WalkTrace& t,
              const WalkOptions& o, WalkVisitor& visitor) {
    return walkWith(b, filterTrCode, t, o, visitor);
}

}  // namespace tk
