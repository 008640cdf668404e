// The decoding library's live reader (Linux): the feed received through the
// reception module (a socket per group and port, batches, kernel receive
// times and drop counters) and decoded into a caller's batch as it arrives.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "feed/reception.h"
#include "decode/batch.h"

using tk::decode::Layout;

struct tkd_live {
    tk::feed::Sources sources;
    tk::feed::ReceiveBatch received;
    unsigned next = 0;        // the first datagram of `received` not decoded yet
    size_t nextSource = 0;    // the socket asked first next time, in turn
    tk::decode::Scratch scratch;
    tk::decode::Waiting waiting;
    Layout layout = Layout::FO;
    bool autoPicking = false;
    uint64_t shortAsFo = 0, shortAsCm = 0;
    uint32_t autoSeen = 0;
    uint64_t numbered = 0;  // packets numbered so far
    tkd_live_status status{};
};

namespace {

bool parse(const char* text, uint32_t& address) {
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

// Takes what the sockets have queued into `received`, at most `most`
// datagrams, asking each in turn once; false when none has anything. A
// datagram counts as received once it is taken from its socket.
bool receive(tkd_live& l, unsigned most) {
    auto& list = l.sources.list();
    for (size_t k = 0; k < list.size(); ++k) {
        tk::feed::Source& s = list[(l.nextSource + k) % list.size()];
        const int n = l.received.receive(s, most);
        if (n > 0) {
            l.nextSource = (l.nextSource + k + 1) % list.size();
            l.next = 0;
            l.status.datagrams += static_cast<uint64_t>(n);
            return true;
        }
    }
    return false;
}

// The layout for the next packet: while AUTO is picking, the one that
// leaves this packet fewer short messages, until TKD_AUTO_PACKETS have been
// seen and the layout that leaves fewer over all of them is kept.
Layout layoutFor(tkd_live& l, const uint8_t* p, size_t size) {
    if (!l.autoPicking) return l.layout;
    const uint64_t fo = tk::decode::measure(p, size, Layout::FO, l.scratch).faults.records_missing;
    const uint64_t cm = tk::decode::measure(p, size, Layout::CM, l.scratch).faults.records_missing;
    l.shortAsFo += fo;
    l.shortAsCm += cm;
    l.layout = tk::decode::pickLayout(l.shortAsFo, l.shortAsCm);
    if (++l.autoSeen >= TKD_AUTO_PACKETS) {
        l.autoPicking = false;
        l.status.auto_picked = 1;
    }
    return tk::decode::pickLayout(fo, cm);
}


}  // namespace

extern "C" {

TKD_API tkd_live* tkd_live_open(const tkd_live_options* options, char* error,
                                uint32_t error_size) {
    if (!options || !options->sources || options->source_count == 0) {
        tk::decode::tellError(error, error_size, "no group and port to receive");
        return nullptr;
    }
    const tkd_live_options& o = *options;
    if (o.layout < TKD_LAYOUT_FO || o.layout > TKD_LAYOUT_AUTO) {
        tk::decode::tellError(error, error_size, "unknown layout " + std::to_string(o.layout));
        return nullptr;
    }
    std::vector<tk::feed::Source> wanted;
    for (uint32_t i = 0; i < o.source_count; ++i) {
        const tkd_live_source& s = o.sources[i];
        const std::string group = s.group ? s.group : "";
        tk::feed::Source w{};
        if (!parse(s.group, w.group)) {
            tk::decode::tellError(error, error_size, "not an IPv4 address: " + group);
            return nullptr;
        }
        if (s.port < 1 || s.port > 65535) {
            tk::decode::tellError(error, error_size, group + ": not a UDP port: " + std::to_string(s.port));
            return nullptr;
        }
        w.port = static_cast<uint16_t>(s.port);
        wanted.push_back(w);
    }
    uint32_t interfaceAddress = 0;
    if (o.interface_address && *o.interface_address &&
        !parse(o.interface_address, interfaceAddress)) {
        tk::decode::tellError(error, error_size, std::string("not an IPv4 address: ") + o.interface_address);
        return nullptr;
    }
    const uint64_t asked = o.receive_buffer ? o.receive_buffer : uint64_t{TKD_LIVE_RECEIVE_BUFFER};
    auto l = std::make_unique<tkd_live>();
    std::string message;
    if (!l->sources.open(wanted, interfaceAddress, asked, message)) {
        tk::decode::tellError(error, error_size, message);
        return nullptr;
    }
    l->layout = o.layout == TKD_LAYOUT_CM ? Layout::CM : Layout::FO;
    l->autoPicking = o.layout == TKD_LAYOUT_AUTO;
    l->status.receive_buffer = l->sources.bufferGot();
    l->status.receive_buffer_capped = l->sources.bufferGot() < asked;
    return l.release();
}

TKD_API int32_t tkd_live_next(tkd_live* l, tkd_batch* batch, int32_t timeout_ms) {
    if (!l || !tk::decode::startBatch(batch)) return TKD_BAD_ARGUMENT;
    using tk::decode::NextPacket;
    bool waited = timeout_ms <= 0;
    return tk::decode::fillBatch(l->waiting, *batch, [&](int32_t decoded) {
        // No more taken from the sockets than the packets array has room
        // for, so that a batch bounded by its packets leaves none behind.
        const unsigned most = batch->packets
                                  ? std::min<unsigned>(batch->packet_capacity - batch->packet_count,
                                                       tk::feed::ReceiveBatch::kSize)
                                  : tk::feed::ReceiveBatch::kSize;
        // Only for the first packet of a batch is there a wait.
        while (l->next >= l->received.count() && !receive(*l, most)) {
            if (waited || decoded > 0) return NextPacket::None;
            waited = true;
            l->sources.wait(timeout_ms);
        }
        const unsigned i = l->next++;
        const uint8_t* p = l->received.payload(i);
        const size_t size = l->received.size(i);
        int64_t seconds;
        uint32_t micros, overflow;
        bool hasOverflow;
        l->received.control(i, seconds, micros, hasOverflow, overflow);
        const Layout layout = layoutFor(*l, p, size);
        const uint64_t number = ++l->numbered;
        const tk::decode::PacketStamp stamp{number, number, seconds * 1000000 + micros};
        tkd_faults f{};
        const bool placed = l->waiting.decode(p, size, layout, stamp, l->scratch, *batch, f);
        tk::decode::countFaults(f, l->status.malformed, l->status.faults);
        return placed ? NextPacket::Placed : NextPacket::Waits;
    });
}

TKD_API void tkd_live_get_status(const tkd_live* l, tkd_live_status* status) {
    if (!l || !status) return;
    *status = l->status;
    status->dropped = l->sources.drops();
    status->layout = l->layout == Layout::CM ? TKD_LAYOUT_CM : TKD_LAYOUT_FO;
    status->pending = (l->received.count() - l->next) + (l->waiting.waiting() ? 1 : 0);
}

TKD_API void tkd_live_close(tkd_live* l) { delete l; }

}  // extern "C"
