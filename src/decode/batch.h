// The decoding library's packet step: one packet's records, messages and
// packet entry appended to a caller's batch (tickora_decode.h), shared by
// tkd_decode_packet and the capture reader.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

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

// A packet decoded ahead into arrays of its own with room for any packet,
// waiting for a batch that takes it whole: how a reader of many packets
// (captures, live reception) fills a caller's batch to the last packet that
// fits without decoding any packet twice or dropping one.
class Waiting {
public:
    Waiting();
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    // Decodes the packet straight into the batch where it may take any
    // packet; else into the waiting room, then into the batch if it fits.
    // False when the packet waits. `faults` receives its faults either way.
    bool decode(const uint8_t* packet, size_t size, Layout layout, const PacketStamp& stamp,
                Scratch& scratch, tkd_batch& batch, tkd_faults& faults);
    bool waiting() const { return waiting_; }
    // Moves the waiting packet into the batch when it fits there whole.
    bool moveInto(tkd_batch& batch);

private:
    struct Room;
    Room& room();
    Room* room_ = nullptr;  // made when first needed
    bool waiting_ = false;
};

// What a reader of many packets did with its next one.
enum class NextPacket { None, Placed, Waits };

// Fills a fresh batch (startBatch) for a reader of many packets: the packet
// waiting from the last batch first, then `decodeNext(packetsSoFar)` for
// each next one, until none is left, one waits, or the packets array is
// full. Returns the packets in the batch, or TKD_FULL when the first one
// does not fit even the empty batch.
template <typename DecodeNext>
int32_t fillBatch(Waiting& waiting, tkd_batch& b, DecodeNext&& decodeNext) {
    int32_t decoded = 0;
    if (waiting.waiting()) {
        if (!waiting.moveInto(b)) return TKD_FULL;
        ++decoded;
    }
    while (decoded < INT32_MAX && (!b.packets || b.packet_count < b.packet_capacity)) {
        const NextPacket n = decodeNext(decoded);
        if (n == NextPacket::None) break;
        if (n == NextPacket::Waits) return decoded == 0 ? TKD_FULL : decoded;
        ++decoded;
    }
    return decoded;
}

// Copies `text` into a caller's message area of `size` bytes (may be null),
// cut to fit and zero terminated.
void tellError(char* error, uint32_t size, const std::string& text);

// Adds a packet's faults to a reader's totals.
void countFaults(const tkd_faults& f, uint64_t& malformedPackets, tkd_faults& sum);

// Whether the batch is one the library may fill: counts within their
// capacities, and no null record array with room in it.
bool usable(const tkd_batch& b);

// Sets the batch's counts to 0 for a fresh batch of a reader of many
// packets; false (the batch untouched) when it is not one the library may
// fill then, or has no room for a packet entry where it keeps them.
bool startBatch(tkd_batch* b);

// Whether faults make a packet malformed: all but bytes past a message's
// records, which a sender may pad it with.
bool malformed(const tkd_faults& f);

// Adds a packet's faults to a sum.
void addFaults(tkd_faults& sum, const tkd_faults& f);

// The layout TKD_LAYOUT_AUTO picks from the short messages each layout
// leaves: F&O when it leaves none, else CM when it leaves none, else the one
// leaving fewer (F&O on a tie).
Layout pickLayout(uint64_t shortAsFo, uint64_t shortAsCm);

}  // namespace tk::decode
