// The decoding library's packet step: one packet's records, messages and
// packet entry appended to a caller's batch (tickora_decode.h), shared by
// tkd_decode_packet and the capture reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode.h"
#include "tickora/tickora_decode.h"

namespace tk::decode {

struct PacketStamp {
    uint64_t number;
    uint64_t frame;
    int64_t timeUs;
};

// What one packet yields when read in a layout: the entries it needs in
// each array of a batch, and its faults.
struct Yield {
    uint32_t mbp = 0, ticker = 0, spot = 0, messages = 0;
    tkd_faults faults{};
};

// Reads the packet in `layout` and keeps nothing but what it yields.
Yield measure(const uint8_t* packet, size_t size, Layout layout, Scratch& scratch);

// Whether the batch has room for any packet at all (the TKD_PACKET_MAX_
// values in every array it fills, and one packet entry).
bool roomForAnyPacket(const tkd_batch& b);

// Whether the batch has room for what a packet yields.
bool fits(const Yield& y, const tkd_batch& b);

// Appends what the `size` bytes of `packet` hold, read in `layout`, to the
// batch. False when it does not fit the room left: the batch, its counts
// and every byte of its arrays are then as before. `faults` receives the
// packet's faults either way. `known`, when given, is what the packet
// yields in `layout` (measured already).
bool appendPacket(const uint8_t* packet, size_t size, Layout layout, const PacketStamp& stamp,
                  Scratch& scratch, tkd_batch& batch, tkd_faults& faults,
                  const Yield* known = nullptr);

// Whether the batch is one the library may fill: counts within their
// capacities, and no null record array with room in it.
bool usable(const tkd_batch& b);

// Whether faults make a packet malformed: all but bytes past a message's
// records, which a sender may pad it with.
bool malformed(const tkd_faults& f);

// The layout TKD_LAYOUT_AUTO picks from the short messages each layout
// leaves: F&O when it leaves none, else CM when it leaves none, else the one
// leaving fewer (F&O on a tie).
Layout pickLayout(uint64_t shortAsFo, uint64_t shortAsCm);

}  // namespace tk::decode
