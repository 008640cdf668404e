/*
 * Runs the walk with a reader's trace set given at run time, and prints header dumps laid out in
 * place. walk() forwards to walkWith(), and exportBuffers() pairs the buffers with their stated
 * capacities.
 */
#include "trace/traced_walk.h"

#include "tickora/tickora.h"

namespace tk {

namespace {

// Lines laid out in place behind the thread's batch, as dumpTo lays them.
struct KnownTrace {
    template <const TraceLine& L, typename... Values>
    void line(Values... values) {
        traceKnown<L>(values...);
    }
};

}  // namespace

void dumpHeader(HeaderDump form, const uint8_t* h, Print when) {
    if (form == HeaderDump::None || !prints(when)) return;
    KnownTrace out;
    dumpTo(out, form, h);
}

WalkBuffers exportBuffers(const char* packet, char* scratch) {
    // Without a scratch buffer its room is zero, so any block whose output needs room ends the
    // walk.
    return {reinterpret_cast<const uint8_t*>(packet), TICKORA_PACKET_CAPACITY,
            reinterpret_cast<uint8_t*>(scratch), scratch ? TICKORA_SCRATCH_CAPACITY : 0u};
}

uint32_t walk(const WalkBuffers& b, int32_t filterTrCode, const WalkTrace& t,
              const WalkOptions& o, WalkVisitor& visitor) {
    return walkWith(b, filterTrCode, t, o, visitor);
}

}  // namespace tk
