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

// Appends what the `size` bytes of `packet` hold, read in `layout`, to the
// batch. False when something did not fit the room left: the batch's counts
// are then as before. `faults` receives the packet's faults either way.
bool appendPacket(const uint8_t* packet, size_t size, Layout layout, const PacketStamp& stamp,
                  Scratch& scratch, tkd_batch& batch, tkd_faults& faults);

// Whether faults make a packet malformed: all but bytes past a message's
// records, which a sender may pad it with.
bool malformed(const tkd_faults& f);

// Market-by-price and ticker messages left short of their records when the
// packet is read in `layout`; nothing is kept.
uint64_t shortMessages(const uint8_t* packet, size_t size, Layout layout, Scratch& scratch);

// The layout TKD_LAYOUT_AUTO picks from the short messages each layout
// leaves: F&O when it leaves none, else CM when it leaves none, else the one
// leaving fewer (F&O on a tie).
Layout pickLayout(uint64_t shortAsFo, uint64_t shortAsCm);

}  // namespace tk::decode
