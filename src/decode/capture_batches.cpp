// The decoding library's capture reading (Linux): the datagrams of a
// capture, through the feed's capture reader (libpcap), decoded in batches
// into a caller's arrays, with the counts `tickora decode` reports, or
// handed out as they were sent.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/batch.h"
#include "feed/address.h"
#include "feed/capture_reader.h"
#include "feed/link_frames.h"

using tk::decode::Layout;

struct tkd_capture {
    tk::feed::CaptureReader reader;
    tk::decode::Scratch scratch;
    Layout layout = Layout::FO;
    uint64_t limit = 0;
    uint64_t datagrams = 0;  // read from the reader so far
    tkd_capture_status status{};
    // A capture is either decoded or handed out, never both.
    enum class Reading { NotYet, Decoded, HandedOut } reading = Reading::NotYet;

    // Datagrams read ahead for the layout pick, decoded first; and one
    // handed out that did not fit the caller's bytes, which stays next.
    struct Held {
        std::vector<uint8_t> bytes;
        int64_t timeUs;
        uint64_t frame;
        uint32_t source, destination;
        uint16_t sourcePort, destinationPort;
    };
    std::vector<Held> held;
    size_t nextHeld = 0;

    // A packet decoded that did not fit the caller's last batch.
    tk::decode::Waiting waiting;
};

namespace {

struct Next {
    const uint8_t* bytes;
    size_t size;
    int64_t timeUs;
    uint64_t frame;
    uint32_t source, destination;
    uint16_t sourcePort, destinationPort;
};

bool readDatagram(tkd_capture& c, Next& n) {
    tk::feed::Datagram d{};
    if (!c.reader.next(d)) return false;
    ++c.datagrams;
    n = {d.payload,  d.size,        d.timeUs,     c.datagrams + c.reader.skipped().total(),
         d.source,   d.destination, d.sourcePort, d.destinationPort};
    return true;
}

tkd_capture::Held held(const Next& n) {
    return {std::vector<uint8_t>(n.bytes, n.bytes + n.size), n.timeUs, n.frame, n.source,
            n.destination, n.sourcePort, n.destinationPort};
}

bool next(tkd_capture& c, Next& n) {
    if (c.nextHeld < c.held.size()) {
        const tkd_capture::Held& h = c.held[c.nextHeld++];
        n = {h.bytes.data(), h.bytes.size(), h.timeUs,     h.frame,
             h.source,       h.destination,  h.sourcePort, h.destinationPort};
        return true;
    }
    // The last one held has been decoded: its bytes are no longer needed.
    if (!c.held.empty()) {
        c.held = {};
        c.nextHeld = 0;
    }
    return readDatagram(c, n);
}

// Reads the first datagrams ahead, as each layout leaves them: no more
// than the packets to be decoded, so that a limit of a few packets waits for
// no more than those on a slow pipe, and the layout comes from them alone.
void pickLayout(tkd_capture& c) {
    uint64_t shortAsFo = 0, shortAsCm = 0;
    const uint64_t ahead =
        c.limit != 0 ? std::min<uint64_t>(c.limit, TKD_AUTO_PACKETS) : TKD_AUTO_PACKETS;
    Next n{};
    while (c.held.size() < ahead && readDatagram(c, n)) {
        c.held.push_back(held(n));
        shortAsFo += tk::decode::measure(n.bytes, n.size, Layout::FO, c.scratch).faults.records_missing;
        shortAsCm += tk::decode::measure(n.bytes, n.size, Layout::CM, c.scratch).faults.records_missing;
    }
    c.layout = tk::decode::pickLayout(shortAsFo, shortAsCm);
    c.status.auto_picked = 1;
    c.status.auto_packets = static_cast<uint32_t>(c.held.size());
}


// Decodes one packet into the batch; false when it waits for the next.
bool decodeInto(tkd_capture& c, const Next& n, tkd_batch& b) {
    const tk::decode::PacketStamp stamp{++c.status.packets, n.frame, n.timeUs};
    tkd_faults f{};
    const bool placed = c.waiting.decode(n.bytes, n.size, c.layout, stamp, c.scratch, b, f);
    tk::decode::countFaults(f, c.status.malformed, c.status.faults);
    return placed;
}

}  // namespace

extern "C" {

TKD_API tkd_capture* tkd_capture_open(const char* path, const tkd_capture_options* options,
                                      char* error, uint32_t error_size) {
    if (!path || !options) {
        tk::decode::tellError(error, error_size, "no capture named");
        return nullptr;
    }
    const tkd_capture_options& o = *options;
    const std::string file = path;
    if (o.layout < TKD_LAYOUT_FO || o.layout > TKD_LAYOUT_AUTO) {
        tk::decode::tellError(error, error_size, file + ": unknown layout " + std::to_string(o.layout));
        return nullptr;
    }
    if (o.port < 0 || o.port > 65535) {
        tk::decode::tellError(error, error_size, file + ": not a UDP port: " + std::to_string(o.port));
        return nullptr;
    }
    uint32_t group = 0;
    if (o.group && *o.group && !tk::feed::parseAddress(o.group, group)) {
        tk::decode::tellError(error, error_size, file + ": not an IPv4 address: " + o.group);
        return nullptr;
    }
    auto c = std::make_unique<tkd_capture>();
    std::string message;
    if (!c->reader.open(path, message)) {
        tk::decode::tellError(error, error_size, message);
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
    if (!c || c->reading == tkd_capture::Reading::HandedOut || !tk::decode::startBatch(batch))
        return TKD_BAD_ARGUMENT;
    c->reading = tkd_capture::Reading::Decoded;
    using tk::decode::NextPacket;
    return tk::decode::fillBatch(c->waiting, *batch, [c, batch](int32_t) {
        Next n{};
        if ((c->limit != 0 && c->status.packets >= c->limit) || !next(*c, n)) return NextPacket::None;
        return decodeInto(*c, n, *batch) ? NextPacket::Placed : NextPacket::Waits;
    });
}

TKD_API int32_t tkd_capture_next_datagrams(tkd_capture* c, tkd_datagram* datagrams,
                                           uint32_t datagram_capacity, uint8_t* bytes,
                                           uint32_t byte_capacity) {
    if (!c || c->reading == tkd_capture::Reading::Decoded || !datagrams ||
        datagram_capacity == 0 || (!bytes && byte_capacity != 0))
        return TKD_BAD_ARGUMENT;
    c->reading = tkd_capture::Reading::HandedOut;
    const uint32_t most = std::min<uint32_t>(datagram_capacity, INT32_MAX);
    uint32_t placed = 0, used = 0;
    while (placed < most && (c->limit == 0 || c->status.packets < c->limit)) {
        const bool wasHeld = c->nextHeld < c->held.size();
        Next n{};
        if (!next(*c, n)) break;
        if (n.size > byte_capacity - used) {
            // It stays next: held (or still held) for the next call.
            if (wasHeld) {
                --c->nextHeld;
            } else {
                c->held.push_back(held(n));
                c->nextHeld = c->held.size() - 1;
            }
            if (placed == 0) return TKD_FULL;
            break;
        }
        if (n.size) std::memcpy(bytes + used, n.bytes, n.size);
        tkd_datagram& d = datagrams[placed++];
        d = tkd_datagram{};
        d.time_us = n.timeUs;
        d.frame = n.frame;
        d.offset = used;
        d.size = static_cast<uint32_t>(n.size);
        d.source = n.source;
        d.destination = n.destination;
        d.source_port = n.sourcePort;
        d.destination_port = n.destinationPort;
        used += static_cast<uint32_t>(n.size);
        ++c->status.packets;
    }
    return static_cast<int32_t>(placed);
}

TKD_API void tkd_capture_get_status(const tkd_capture* c, tkd_capture_status* status) {
    if (!c || !status) return;
    *status = c->status;
    const tk::feed::Skipped& s = c->reader.skipped();
    status->not_udp = s.notUdp;
    status->truncated = s.truncated;
    status->other_group = s.otherGroup;
    status->bytes_read = c->reader.position();
    status->link_type = c->reader.linkType();
    status->link_read = tk::feed::readsLinkType(status->link_type) ? 1 : 0;
    // Datagrams read ahead and not yet decoded do not count as cut short yet.
    status->cut_short = c->reader.cutShort() && c->nextHeld == c->held.size() &&
                        !c->waiting.waiting();
}

TKD_API void tkd_capture_close(tkd_capture* c) { delete c; }

}  // extern "C"
