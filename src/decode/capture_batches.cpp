// The decoding library's capture reading (Linux): the datagrams of a
// capture, through the feed's capture reader (libpcap), decoded in batches
// into a caller's arrays, with the counts `tickora decode` reports.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/batch.h"
#include "feed/address.h"
#include "feed/capture_reader.h"

using tk::decode::Layout;

struct tkd_capture {
    tk::feed::CaptureReader reader;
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

    // A packet decoded that did not fit the caller's last batch.
    tk::decode::Waiting waiting;
};

namespace {

struct Next {
    const uint8_t* bytes;
    size_t size;
    int64_t timeUs;
    uint64_t frame;
};

bool readDatagram(tkd_capture& c, Next& n) {
    tk::feed::Datagram d{};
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

// Reads the first datagrams ahead, as each layout leaves them: no more
// than the packets to be decoded, so that a limit of a few packets waits for
// no more than those on a slow pipe, and the layout comes from them alone.
void pickLayout(tkd_capture& c) {
    uint64_t shortAsFo = 0, shortAsCm = 0;
    const uint64_t ahead =
        c.limit != 0 ? std::min<uint64_t>(c.limit, TKD_AUTO_PACKETS) : TKD_AUTO_PACKETS;
    Next n{};
    while (c.held.size() < ahead && readDatagram(c, n)) {
        c.held.push_back({std::vector<uint8_t>(n.bytes, n.bytes + n.size), n.timeUs, n.frame});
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
    if (!c || !tk::decode::startBatch(batch)) return TKD_BAD_ARGUMENT;
    using tk::decode::NextPacket;
    return tk::decode::fillBatch(c->waiting, *batch, [c, batch](int32_t) {
        Next n{};
        if ((c->limit != 0 && c->status.packets >= c->limit) || !next(*c, n)) return NextPacket::None;
        return decodeInto(*c, n, *batch) ? NextPacket::Placed : NextPacket::Waits;
    });
}

TKD_API void tkd_capture_get_status(const tkd_capture* c, tkd_capture_status* status) {
    if (!c || !status) return;
    *status = c->status;
    const tk::feed::Skipped& s = c->reader.skipped();
    status->not_udp = s.notUdp;
    status->truncated = s.truncated;
    status->other_group = s.otherGroup;
    status->bytes_read = c->reader.position();
    // Datagrams read ahead and not yet decoded do not count as cut short yet.
    status->cut_short = c->reader.cutShort() && c->nextHeld == c->held.size() &&
                        !c->waiting.waiting();
}

TKD_API void tkd_capture_close(tkd_capture* c) { delete c; }

}  // extern "C"
