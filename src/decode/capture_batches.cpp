// The decoding library's capture reading (Linux): the datagrams of a
// capture, through the tool's capture seam (libpcap), decoded in batches
// into a caller's arrays, with the counts `tickora decode` reports.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/batch.h"
#include "tickora/capture.h"

using tk::decode::Layout;

struct tkd_capture {
    tkc::CaptureReader reader;
    tk::decode::Scratch scratch;
    Layout layout = Layout::FO;
    uint64_t limit = 0;
    uint64_t datagrams = 0;  // read from the reader so far
    tkd_capture_status status{};

    // Datagrams read ahead for the layout pick, decoded first.
    struct Held {
        std::vector<uint8_t> bytes;
        int64_t timeUs;
        uint64_t frame;
    };
    std::vector<Held> held;
    size_t nextHeld = 0;

    // A packet decoded when the caller's batch had room for some packets
    // only, into arrays of the library's own with room for any packet: it
    // goes to the first batch that takes it whole.
    struct Staged {
        std::vector<tkd_mbp> mbp;
        std::vector<tkd_ticker> ticker;
        std::vector<tkd_spot> spot;
        std::vector<tkd_message> messages;
        tkd_packet packet{};
        tkd_batch batch{};
        bool waiting = false;
    };
    std::unique_ptr<Staged> staged;  // made when first needed
};

namespace {

struct Next {
    const uint8_t* bytes;
    size_t size;
    int64_t timeUs;
    uint64_t frame;
};

bool readDatagram(tkd_capture& c, Next& n) {
    tkc::Datagram d{};
    if (!c.reader.next(d)) return false;
    ++c.datagrams;
    n = {d.payload, d.size, d.timeUs, c.datagrams + c.reader.skipped().total()};
    return true;
}

bool next(tkd_capture& c, Next& n) {
    if (c.nextHeld < c.held.size()) {
        const tkd_capture::Held& h = c.held[c.nextHeld++];
        n = {h.bytes.data(), h.bytes.size(), h.timeUs, h.frame};
        return true;
    }
    // The last one held has been decoded: its bytes are no longer needed.
    if (!c.held.empty()) {
        c.held = {};
        c.nextHeld = 0;
    }
    return readDatagram(c, n);
}

// Reads the first datagrams ahead, as each layout leaves them.
void pickLayout(tkd_capture& c) {
    uint64_t shortAsFo = 0, shortAsCm = 0;
    Next n{};
    while (c.held.size() < TKD_AUTO_PACKETS && readDatagram(c, n)) {
        c.held.push_back({std::vector<uint8_t>(n.bytes, n.bytes + n.size), n.timeUs, n.frame});
        shortAsFo += tk::decode::measure(n.bytes, n.size, Layout::FO, c.scratch).faults.records_missing;
        shortAsCm += tk::decode::measure(n.bytes, n.size, Layout::CM, c.scratch).faults.records_missing;
    }
    c.layout = tk::decode::pickLayout(shortAsFo, shortAsCm);
    c.status.auto_picked = 1;
    c.status.auto_packets = static_cast<uint32_t>(c.held.size());
}

void add(tkd_faults& sum, const tkd_faults& f) {
    sum.too_short += f.too_short;
    sum.blocks_beyond_packet += f.blocks_beyond_packet;
    sum.bad_streams += f.bad_streams;
    sum.short_messages += f.short_messages;
    sum.records_missing += f.records_missing;
    sum.extra_bytes += f.extra_bytes;
}

void fail(char* error, uint32_t size, const std::string& text) {
    if (!error || size == 0) return;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(error, text.data(), n);
    error[n] = 0;
}

tkd_capture::Staged& staging(tkd_capture& c) {
    if (!c.staged) {
        c.staged = std::make_unique<tkd_capture::Staged>();
        tkd_capture::Staged& s = *c.staged;
        s.mbp.resize(TKD_PACKET_MAX_MBP);
        s.ticker.resize(TKD_PACKET_MAX_TICKER);
        s.spot.resize(TKD_PACKET_MAX_SPOT);
        s.messages.resize(TKD_PACKET_MAX_MESSAGES);
        s.batch = {s.mbp.data(),      s.ticker.data(),       s.spot.data(),
                   s.messages.data(), &s.packet,             TKD_PACKET_MAX_MBP,
                   TKD_PACKET_MAX_TICKER, TKD_PACKET_MAX_SPOT, TKD_PACKET_MAX_MESSAGES,
                   1,                 0,                     0,
                   0,                 0,                     0};
    }
    return *c.staged;
}

template <typename T>
void appendTo(T* to, uint32_t& count, const T* from, uint32_t n) {
    if (to && n) std::memcpy(to + count, from, n * sizeof(T));
    if (to) count += n;
}

// Moves the staged packet into the batch when it fits there whole.
bool moveStaged(tkd_capture::Staged& s, tkd_batch& b) {
    const tkd_batch& from = s.batch;
    const tk::decode::Yield y{from.mbp_count, from.ticker_count, from.spot_count,
                              from.message_count, {}};
    if (!tk::decode::fits(y, b)) return false;
    appendTo(b.mbp, b.mbp_count, from.mbp, from.mbp_count);
    appendTo(b.ticker, b.ticker_count, from.ticker, from.ticker_count);
    appendTo(b.spot, b.spot_count, from.spot, from.spot_count);
    appendTo(b.messages, b.message_count, from.messages, from.message_count);
    appendTo(b.packets, b.packet_count, from.packets, from.packet_count);
    s.waiting = false;
    return true;
}

// Decodes one packet into the batch, or when the batch has room for some
// packets only, into the staging arrays and from there into the batch if
// it fits. False when the packet waits in the staging arrays.
bool decodeInto(tkd_capture& c, const Next& n, tkd_batch& b) {
    const tk::decode::PacketStamp stamp{++c.status.packets, n.frame, n.timeUs};
    tkd_faults f{};
    bool placed = true;
    if (tk::decode::roomForAnyPacket(b)) {
        tk::decode::appendPacket(n.bytes, n.size, c.layout, stamp, c.scratch, b, f);
    } else {
        tkd_capture::Staged& s = staging(c);
        s.batch.mbp_count = s.batch.ticker_count = s.batch.spot_count = 0;
        s.batch.message_count = s.batch.packet_count = 0;
        tk::decode::appendPacket(n.bytes, n.size, c.layout, stamp, c.scratch, s.batch, f);
        s.waiting = true;
        placed = moveStaged(s, b);
    }
    if (tk::decode::malformed(f)) ++c.status.malformed;
    add(c.status.faults, f);
    return placed;
}

}  // namespace

extern "C" {

TKD_API tkd_capture* tkd_capture_open(const char* path, const tkd_capture_options* options,
                                      char* error, uint32_t error_size) {
    if (!path || !options) {
        fail(error, error_size, "no capture named");
        return nullptr;
    }
    const tkd_capture_options& o = *options;
    const std::string file = path;
    if (o.layout < TKD_LAYOUT_FO || o.layout > TKD_LAYOUT_AUTO) {
        fail(error, error_size, file + ": unknown layout " + std::to_string(o.layout));
        return nullptr;
    }
    if (o.port < 0 || o.port > 65535) {
        fail(error, error_size, file + ": not a UDP port: " + std::to_string(o.port));
        return nullptr;
    }
    uint32_t group = 0;
    if (o.group && *o.group && !tkc::parseAddress(o.group, group)) {
        fail(error, error_size, file + ": not an IPv4 address: " + o.group);
        return nullptr;
    }
    auto c = std::make_unique<tkd_capture>();
    std::string message;
    if (!c->reader.open(path, message)) {
        fail(error, error_size, message);
        return nullptr;
    }
    c->reader.filter(group, static_cast<uint16_t>(o.port));
    c->limit = o.packet_limit;
    if (o.layout == TKD_LAYOUT_AUTO)
        pickLayout(*c);
    else
        c->layout = o.layout == TKD_LAYOUT_CM ? Layout::CM : Layout::FO;
    c->status.layout = c->layout == Layout::CM ? TKD_LAYOUT_CM : TKD_LAYOUT_FO;
    c->status.file_size = c->reader.fileSize();
    return c.release();
}

TKD_API int32_t tkd_capture_next(tkd_capture* c, tkd_batch* batch) {
    if (!c || !batch || !tk::decode::usable(*batch) || (batch->packets && batch->packet_capacity < 1))
        return TKD_BAD_ARGUMENT;
    tkd_batch& b = *batch;
    b.mbp_count = b.ticker_count = b.spot_count = b.message_count = b.packet_count = 0;
    int32_t decoded = 0;
    // A packet that did not fit the last batch comes first; one that does
    // not fit an empty batch either is the caller's to see.
    if (c->staged && c->staged->waiting) {
        if (!moveStaged(*c->staged, b)) return TKD_FULL;
        ++decoded;
    }
    Next n{};
    while ((c->limit == 0 || c->status.packets < c->limit) && decoded < INT32_MAX &&
           (!b.packets || b.packet_count < b.packet_capacity) && next(*c, n)) {
        if (!decodeInto(*c, n, b)) {
            if (decoded == 0) return TKD_FULL;
            break;
        }
        ++decoded;
    }
    return decoded;
}

TKD_API void tkd_capture_get_status(const tkd_capture* c, tkd_capture_status* status) {
    if (!c || !status) return;
    *status = c->status;
    const tkc::Skipped& s = c->reader.skipped();
    status->not_udp = s.notUdp;
    status->truncated = s.truncated;
    status->other_group = s.otherGroup;
    status->bytes_read = c->reader.position();
    // Datagrams read ahead and not yet decoded do not count as cut short yet.
    status->cut_short = c->reader.cutShort() && c->nextHeld == c->held.size() &&
                        !(c->staged && c->staged->waiting);
}

TKD_API void tkd_capture_close(tkd_capture* c) { delete c; }

}  // extern "C"
