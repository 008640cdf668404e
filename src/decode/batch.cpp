// The decoding library's C interface over the typed decoder: packets into
// caller-owned arrays of fixed-layout records.
#include "decode/batch.h"

#include <cstring>
#include <vector>

#include "decode/decode_loop.h"

namespace tk::decode {
namespace {

// The build stops if any record's size drifts from the number the public header gives, so the
// arrays a caller allocates from those numbers keep lining up with what is written here;
// tkd_struct_size reports the same sizes at run time.
static_assert(sizeof(tkd_depth) == 12 && sizeof(tkd_mbp) == 192 && sizeof(tkd_ticker) == 48 &&
                  sizeof(tkd_spot) == 48 && sizeof(tkd_message) == 24 &&
                  sizeof(tkd_faults) == 48 && sizeof(tkd_packet) == 80 &&
                  sizeof(tkd_capture_status) == 160 && sizeof(tkd_live_status) == 128 &&
                  sizeof(tkd_datagram) == 40,
              "record sizes as the header states them");
// Offsets are checked as well as sizes: a field moved, or padding added before it, would keep the
// size but shift where the caller reads.
static_assert(offsetof(tkd_mbp, depth) == 56 && offsetof(tkd_mbp, total_buy_quantity) == 176 &&
                  offsetof(tkd_mbp, indicator) == 52 && offsetof(tkd_ticker, fill_price) == 24 &&
                  offsetof(tkd_ticker, day_lo_oi) == 40 && offsetof(tkd_spot, price) == 40 &&
                  offsetof(tkd_message, records) == 16 && offsetof(tkd_packet, faults) == 32 &&
                  offsetof(tkd_capture_status, layout) == 104 &&
                  offsetof(tkd_capture_status, link_type) == 120 &&
                  offsetof(tkd_datagram, offset) == 16 && offsetof(tkd_datagram, source) == 24 &&
                  offsetof(tkd_datagram, source_port) == 32 &&
                  offsetof(tkd_live_status, layout) == 72 &&
                  offsetof(tkd_live_status, receive_buffer) == 80 &&
                  offsetof(tkd_live_status, pending) == 92,
              "field offsets as the header states them");
// tkd_decode_packet reinterprets the caller's scratch bytes as a Scratch, which holds only if a
// buffer of TKD_SCRATCH_BYTES is exactly one Scratch.
static_assert(sizeof(Scratch) == TKD_SCRATCH_BYTES, "the scratch buffer the header states");

// Writes records into the batch's arrays while they have room; after the
// first one that has none, `full` says so and nothing more is written.
class BatchSink final : public Sink {
public:
    // Holds references to the batch and the stamp, so both must outlive the sink; appendPacket
    // keeps it on its own stack for one decode.
    BatchSink(tkd_batch& b, const PacketStamp& s) : b_(b), s_(s) {}

    // current_ is cleared before anything else, so the records of a message that is not stored
    // cannot be counted against the message stored before it.
    void message(const MessageInfo& m) override {
        current_ = nullptr;
        // With no messages array the records are still written; only the per-message entries and
        // their record counts are skipped.
        if (!b_.messages) return;
        if (!room(b_.message_count, b_.message_capacity)) return;
        // The entry is cleared, then filled; its records count starts at 0 and grows through
        // counted() as this message's records arrive.
        current_ = &b_.messages[b_.message_count++];
        *current_ = tkd_message{};
        current_->packet = s_.number;
        current_->tr_code = m.trCode;
        current_->compressed = m.compressed;
        current_->size = static_cast<uint32_t>(m.size);
    }
    void mbp(const MessageInfo&, const MbpRecord& r) override {
        if (!room(b_.mbp_count, b_.mbp_capacity)) return;
        // Every field and reserved byte is set (the record has no padding):
        // clearing it first would cost as much again.
        tkd_mbp& o = b_.mbp[b_.mbp_count++];
        o.packet = s_.number;
        o.time_us = s_.timeUs;
        o.token = r.token;
        o.book_type = r.bookType;
        o.trading_status = r.tradingStatus;
        o.volume = r.volumeTradedToday;
        o.ltp = r.lastTradedPrice;
        o.ltq = r.lastTradeQuantity;
        o.close = r.closingPrice;
        o.open = r.openPrice;
        o.high = r.highPrice;
        o.low = r.lowPrice;
        o.indicator = static_cast<int8_t>(r.indicator);
        std::memset(o.reserved, 0, sizeof o.reserved);
        // Every one of the 10 depth levels is copied field by field into the public layout.
        for (int k = 0; k < 10; ++k)
            o.depth[k] = {r.depth[k].quantity, r.depth[k].price, r.depth[k].orders, r.depth[k].flag};
        o.total_buy_quantity = r.totalBuyQuantity;
        o.total_sell_quantity = r.totalSellQuantity;
        counted();
    }
    void ticker(const MessageInfo&, const TickerRecord& t) override {
        if (!room(b_.ticker_count, b_.ticker_capacity)) return;
        tkd_ticker& o = b_.ticker[b_.ticker_count++];
        o.packet = s_.number;
        o.time_us = s_.timeUs;
        o.token = t.token;
        o.market_type = t.marketType;
        o.fill_price = t.fillPrice;
        o.fill_volume = t.fillVolume;
        o.oi = t.openInterest;
        o.day_hi_oi = t.dayHiOI;
        o.day_lo_oi = t.dayLoOI;
        o.reserved = 0;
        o.reserved2 = 0;
        counted();
    }
    void spot(const MessageInfo&, const SpotRecord& s) override {
        if (!room(b_.spot_count, b_.spot_capacity)) return;
        tkd_spot& o = b_.spot[b_.spot_count++];
        // Cleared first so that every byte the lines below do not set, the name's included, is
        // zero.
        o = tkd_spot{};
        o.packet = s_.number;
        o.time_us = s_.timeUs;
        std::memcpy(o.name, s.name, sizeof o.name);
        o.price = s.price;
        counted();
    }

    // Sticky: once any array lacks room, every later record is dropped, even into arrays that
    // still have room, and appendPacket reads it after the decode to roll the packet back.
    bool full = false;

private:
    // Example: count 7 of capacity 8 gives true; at 8 of 8 it sets full, and from then on it is
    // false whatever the counts.
    bool room(uint32_t count, uint32_t capacity) {
        if (!full && count < capacity) return true;
        full = true;
        return false;
    }
    // No-op when the current message was not stored, so record counts only ever describe stored
    // message entries.
    void counted() {
        if (current_) ++current_->records;
    }

    tkd_batch& b_;
    const PacketStamp& s_;
    tkd_message* current_ = nullptr;
};

// Counts what a packet yields and keeps nothing else.
class Counter final : public Sink {
public:
    // Counts the same calls BatchSink takes, so a Yield names exactly the entries BatchSink would
    // need.
    void message(const MessageInfo&) override { ++y.messages; }
    void mbp(const MessageInfo&, const MbpRecord&) override { ++y.mbp; }
    void ticker(const MessageInfo&, const TickerRecord&) override { ++y.ticker; }
    void spot(const MessageInfo&, const SpotRecord&) override { ++y.spot; }
    Yield y;
};

// Widens each count to the 64-bit fields; too_short stays 0, since callers set it themselves for
// packets under 4 bytes, which are never decoded.
tkd_faults faultsOf(const Faults& f) {
    tkd_faults o{};
    o.blocks_beyond_packet = static_cast<uint64_t>(f.blocksBeyondPacket);
    o.bad_streams = static_cast<uint64_t>(f.badStreams);
    o.short_messages = static_cast<uint64_t>(f.shortMessages);
    o.records_missing = static_cast<uint64_t>(f.recordsMissing);
    o.extra_bytes = static_cast<uint64_t>(f.extraBytes);
    return o;
}

// Relies on count <= capacity, which usable checks; a larger count would wrap to a huge room.
uint32_t roomIn(uint32_t capacity, uint32_t count) { return capacity - count; }

}  // namespace

// The decode uses the scratch buffer, so whatever it held before is overwritten.
Yield measure(const uint8_t* packet, size_t size, Layout layout, Scratch& scratch) {
    Counter counter;
    if (size < 4)
        counter.y.faults.too_short = 1;
    else
        counter.y.faults = faultsOf(decodeWith(packet, size, layout, counter, scratch));
    return counter.y;
}

// The messages and packets arrays are optional; when absent they ask for no room.
bool roomForAnyPacket(const tkd_batch& b) {
    return roomIn(b.mbp_capacity, b.mbp_count) >= TKD_PACKET_MAX_MBP &&
           roomIn(b.ticker_capacity, b.ticker_count) >= TKD_PACKET_MAX_TICKER &&
           roomIn(b.spot_capacity, b.spot_count) >= TKD_PACKET_MAX_SPOT &&
           (!b.messages || roomIn(b.message_capacity, b.message_count) >= TKD_PACKET_MAX_MESSAGES) &&
           (!b.packets || b.packet_count < b.packet_capacity);
}

// Same shape as roomForAnyPacket with the packet's own counts; one packet entry is needed where
// packets are kept.
bool fits(const Yield& y, const tkd_batch& b) {
    return roomIn(b.mbp_capacity, b.mbp_count) >= y.mbp &&
           roomIn(b.ticker_capacity, b.ticker_count) >= y.ticker &&
           roomIn(b.spot_capacity, b.spot_count) >= y.spot &&
           (!b.messages || roomIn(b.message_capacity, b.message_count) >= y.messages) &&
           (!b.packets || b.packet_count < b.packet_capacity);
}

// A record array may be null only with capacity 0 (mbp null with capacity 5 fails); messages and
// packets may be null at any capacity, meaning they are not kept.
bool usable(const tkd_batch& b) {
    const auto array = [](const void* p, uint32_t capacity, uint32_t count, bool mayBeNull) {
        if (!p) return mayBeNull || capacity == 0;
        return count <= capacity;
    };
    return array(b.mbp, b.mbp_capacity, b.mbp_count, false) &&
           array(b.ticker, b.ticker_capacity, b.ticker_count, false) &&
           array(b.spot, b.spot_capacity, b.spot_count, false) &&
           array(b.messages, b.message_capacity, b.message_count, true) &&
           array(b.packets, b.packet_capacity, b.packet_count, true);
}

// Works on a copy so that a batch refused here is left exactly as it came.
bool startBatch(tkd_batch* b) {
    if (!b) return false;
    tkd_batch fresh = *b;
    fresh.mbp_count = fresh.ticker_count = fresh.spot_count = fresh.message_count =
        fresh.packet_count = 0;
    // A packets array of capacity 0 is refused because fillBatch would then place no packet on any
    // call.
    if (!usable(fresh) || (fresh.packets && fresh.packet_capacity < 1)) return false;
    *b = fresh;
    return true;
}

bool appendPacket(const uint8_t* packet, size_t size, Layout layout, const PacketStamp& stamp,
                  Scratch& scratch, tkd_batch& batch, tkd_faults& faults, const Yield* known) {
    // Where the batch may not take any packet, what this one yields is
    // known before anything is written, so a packet that does not fit
    // leaves every byte as it was.
    if (!roomForAnyPacket(batch)) {
        // known saves a second decode when TKD_LAYOUT_AUTO has measured the packet already.
        const Yield y = known ? *known : measure(packet, size, layout, scratch);
        faults = y.faults;
        // Refused before anything is written, with the faults already given to the caller.
        if (!fits(y, batch)) return false;
    }
    // Reset because the decode below sets them anew; when measured above they come out the same.
    faults = tkd_faults{};
    // A copy of the counts and pointers; assigning it back undoes the counts the sink advanced.
    const tkd_batch before = batch;
    BatchSink sink(batch, stamp);
    if (size < 4)
        faults.too_short = 1;
    else
        faults = faultsOf(decodeWith(packet, size, layout, sink, scratch));
    if (sink.full) {
        // Not reached: the room was checked above. Kept so that a count
        // can never run past its capacity.
        batch = before;
        return false;
    }
    // Its room was checked by roomForAnyPacket or fits, both of which ask for one free packet
    // entry.
    if (batch.packets) {
        tkd_packet& p = batch.packets[batch.packet_count++];
        p = tkd_packet{};
        p.number = stamp.number;
        p.frame = stamp.frame;
        p.time_us = stamp.timeUs;
        p.size = static_cast<uint32_t>(size);
        // extra_bytes is stored in the faults but does not make the packet malformed.
        p.malformed = malformed(faults);
        p.faults = faults;
    }
    return true;
}

// Each array holds the per-packet maximum, so with its counts at 0 roomForAnyPacket is true for
// this batch and every packet decodes into it without measuring; the initializer lists pointers,
// capacities (one packet entry) and zero counts in tkd_batch's field order.
struct Waiting::Room {
    std::vector<tkd_mbp> mbp = std::vector<tkd_mbp>(TKD_PACKET_MAX_MBP);
    std::vector<tkd_ticker> ticker = std::vector<tkd_ticker>(TKD_PACKET_MAX_TICKER);
    std::vector<tkd_spot> spot = std::vector<tkd_spot>(TKD_PACKET_MAX_SPOT);
    std::vector<tkd_message> messages = std::vector<tkd_message>(TKD_PACKET_MAX_MESSAGES);
    tkd_packet packet{};
    tkd_batch batch{mbp.data(),
                    ticker.data(),
                    spot.data(),
                    messages.data(),
                    &packet,
                    TKD_PACKET_MAX_MBP,
                    TKD_PACKET_MAX_TICKER,
                    TKD_PACKET_MAX_SPOT,
                    TKD_PACKET_MAX_MESSAGES,
                    1,
                    0,
                    0,
                    0,
                    0,
                    0};
};

Waiting::Waiting() = default;
// Deletes the room if one was made; copying is deleted, so only this object ever owns it.
Waiting::~Waiting() { delete room_; }

// Made on the first packet that does not go straight into a caller's batch; a reader whose batches
// always have room never allocates it.
Waiting::Room& Waiting::room() {
    if (!room_) room_ = new Room;
    return *room_;
}

namespace {

template <typename T>
void appendTo(T* to, uint32_t& count, const T* from, uint32_t n) {
    // A null destination is an optional array the caller left out: nothing copied, count
    // unchanged.
    if (!to) return;
    // Writes past the destination's count without checking room; moveInto calls fits first.
    if (n) std::memcpy(to + count, from, n * sizeof(T));
    count += n;
}

}  // namespace

bool Waiting::decode(const uint8_t* packet, size_t size, Layout layout, const PacketStamp& stamp,
                     Scratch& scratch, tkd_batch& batch, tkd_faults& faults) {
    // Fast path: a batch with room for any packet takes this one directly, with no copy.
    if (roomForAnyPacket(batch)) return appendPacket(packet, size, layout, stamp, scratch, batch, faults);
    tkd_batch& own = room().batch;
    own.mbp_count = own.ticker_count = own.spot_count = own.message_count = own.packet_count = 0;
    // Its result is not checked: the room's counts were just reset, so it has room for any packet.
    appendPacket(packet, size, layout, stamp, scratch, own, faults);
    // Set before the move; if the move fails the packet stays waiting for the caller's next batch.
    waiting_ = true;
    return moveInto(batch);
}

bool Waiting::moveInto(tkd_batch& b) {
    const tkd_batch& from = room().batch;
    // Faults are left empty since fits never reads them; the packet entry is checked by fits on
    // its own.
    const Yield y{from.mbp_count, from.ticker_count, from.spot_count, from.message_count, {}};
    // Checked before any copy, so on false the caller's batch is untouched.
    if (!fits(y, b)) return false;
    appendTo(b.mbp, b.mbp_count, from.mbp, from.mbp_count);
    appendTo(b.ticker, b.ticker_count, from.ticker, from.ticker_count);
    appendTo(b.spot, b.spot_count, from.spot, from.spot_count);
    appendTo(b.messages, b.message_count, from.messages, from.message_count);
    appendTo(b.packets, b.packet_count, from.packets, from.packet_count);
    waiting_ = false;
    return true;
}

// Cut to size - 1 bytes plus a zero: text "abcdef" in 4 bytes becomes "abc" and a zero.
void tellError(char* error, uint32_t size, const std::string& text) {
    if (!error || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(error, text.data(), n);
    error[n] = 0;
}

void countFaults(const tkd_faults& f, uint64_t& malformedPackets, tkd_faults& sum) {
    if (malformed(f)) ++malformedPackets;
    addFaults(sum, f);
}

// Sums every fault kind, extra_bytes included, though malformed ignores it.
void addFaults(tkd_faults& sum, const tkd_faults& f) {
    sum.too_short += f.too_short;
    sum.blocks_beyond_packet += f.blocks_beyond_packet;
    sum.bad_streams += f.bad_streams;
    sum.short_messages += f.short_messages;
    sum.records_missing += f.records_missing;
    sum.extra_bytes += f.extra_bytes;
}

bool malformed(const tkd_faults& f) {
    return f.too_short || f.blocks_beyond_packet || f.bad_streams || f.short_messages ||
           f.records_missing;
}

// Example: 3 short as F&O and 1 as CM picks CM; 2 and 2 picks F&O; 0 as F&O picks F&O whatever CM
// leaves.
Layout pickLayout(uint64_t shortAsFo, uint64_t shortAsCm) {
    if (shortAsFo == 0) return Layout::FO;
    if (shortAsCm == 0) return Layout::CM;
    return shortAsCm < shortAsFo ? Layout::CM : Layout::FO;
}

}  // namespace tk::decode

using tk::decode::Layout;

extern "C" {

TKD_API int32_t tkd_version(void) { return TKD_VERSION; }

// Lets a caller check at run time the record sizes it was built against; a null or unknown name
// gives 0.
TKD_API uint32_t tkd_struct_size(const char* name) {
    static const struct {
        const char* name;
        uint32_t size;
    } sizes[] = {{"mbp", sizeof(tkd_mbp)},         {"ticker", sizeof(tkd_ticker)},
                 {"spot", sizeof(tkd_spot)},       {"message", sizeof(tkd_message)},
                 {"faults", sizeof(tkd_faults)},   {"packet", sizeof(tkd_packet)},
                 {"batch", sizeof(tkd_batch)},     {"capture_status", sizeof(tkd_capture_status)},
                 {"datagram", sizeof(tkd_datagram)},
                 {"live_status", sizeof(tkd_live_status)}};
    if (!name) return 0;
    for (const auto& s : sizes)
        if (std::strcmp(s.name, name) == 0) return s.size;
    return 0;
}

TKD_API int32_t tkd_decode_packet(const uint8_t* packet, uint32_t size, int32_t layout,
                                  uint64_t number, int64_t time_us, uint8_t* scratch,
                                  tkd_batch* batch, tkd_faults* faults) {
    // A null packet is accepted only with size 0; such a packet is then reported too short, never
    // decoded.
    if ((!packet && size) || !scratch || !batch || !tk::decode::usable(*batch) ||
        layout < TKD_LAYOUT_FO || layout > TKD_LAYOUT_AUTO)
        return TKD_BAD_ARGUMENT;
    // The scratch buffer is only ever written through the decoder's bounds.
    auto& room = *reinterpret_cast<tk::decode::Scratch*>(scratch);
    // A packet handed in alone has no capture frame, so frame is 0.
    const tk::decode::PacketStamp stamp{number, 0, time_us};
    // F&O also stands for TKD_LAYOUT_AUTO until the measuring below replaces it.
    Layout use = layout == TKD_LAYOUT_CM ? Layout::CM : Layout::FO;
    tk::decode::Yield picked;
    const tk::decode::Yield* known = nullptr;
    // Both layouts are measured through the same scratch, one after the other.
    if (layout == TKD_LAYOUT_AUTO) {
        const tk::decode::Yield fo = tk::decode::measure(packet, size, Layout::FO, room);
        const tk::decode::Yield cm = tk::decode::measure(packet, size, Layout::CM, room);
        use = tk::decode::pickLayout(fo.faults.records_missing, cm.faults.records_missing);
        // The chosen layout's yield goes in as known, so a tight batch does not make appendPacket
        // decode a third time.
        picked = use == Layout::CM ? cm : fo;
        known = &picked;
    }
    tkd_faults f{};
    const bool fitted = tk::decode::appendPacket(packet, size, use, stamp, room, *batch, f, known);
    // Faults reach the caller even when the packet did not fit.
    if (faults) *faults = f;
    if (!fitted) return TKD_FULL;
    // Returns the layout actually used, which tells a caller of TKD_LAYOUT_AUTO what was picked.
    return use == Layout::CM ? TKD_LAYOUT_CM : TKD_LAYOUT_FO;
}

}  // extern "C"
