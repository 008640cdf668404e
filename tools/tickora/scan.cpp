/*
 * Reads a capture file through the tkd decoding library and hands each decoded packet, message and
 * record to a CaptureSink. Malformed packets and cut-short files are reported on the message
 * stream along the way. scanCapture opens the capture and calls sink.begin once with the opening
 * status. It then fetches batches into one reused Batch and hands each batch on, until the library
 * yields none or the sink reports it has stopped. BatchArrays binds the library's batch struct to
 * arrays it owns, so the library fills them in place. The remaining functions build summary and
 * warning text, test a single packet for faults, and open a live reader.
 */
#include "scan.h"

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "feed/reception.h"
#include "messages.h"
#include "times.h"

namespace tool {
namespace {

// Malformed packets reported one by one; the rest are only counted.
constexpr uint64_t kShownFaults = 20;
// Files from this size on get a progress bar.
constexpr uint64_t kLargeFile = 16u << 20;

// The singular is used only for exactly 1, so plural(0, ...) gives "0 blocks do".
std::string plural(uint64_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string describe(const tkd_faults& f) {
    std::vector<std::string> parts;
    // Only faults with nonzero counts appear, joined by "; ". All zeros give empty text. The
    // block-past-the-end fault is stated without its count.
    if (f.blocks_beyond_packet) parts.push_back("a block reaches past the end of the packet");
    if (f.bad_streams)
        parts.push_back(plural(f.bad_streams, "block does", "blocks do") +
                        " not decompress cleanly");
    if (f.short_messages)
        parts.push_back(plural(f.short_messages, "message is", "messages are") +
                        " too short for a broadcast header");
    if (f.records_missing)
        parts.push_back(plural(f.records_missing, "message announces", "messages announce") +
                        " more records than it holds");
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
    return text;
}

// A bar on the message stream, redrawn when the percentage changes and
// wiped before any other message and at the end.
class Progress {
public:
    Progress(const ScanOptions& o, const tkd_capture_status& s) : command_(o.command) {
        // The bar is drawn only when it was asked for, stderr is a terminal and the file is at
        // least 16 MiB. The size test also keeps the division in update away from zero.
        on_ = o.progress && isatty(STDERR_FILENO) && s.file_size >= kLargeFile;
    }
    ~Progress() { wipe(); }
    void update(const tkd_capture_status& s) {
        if (!on_) return;
        // With 8 MB read of 32 MB this is 25. The min holds it at 100 if bytes_read ever passes
        // file_size.
        const int percent = static_cast<int>(std::min<uint64_t>(100, s.bytes_read * 100 / s.file_size));
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        // At 25% this gives 25 * 40 / 100 = 10 '#' and 30 '.'.
        const int filled = percent * kWidth / 100;
        say("\r{}: [{}{}] {:3}% of {:.1f} MB", command_, std::string(filled, '#'),
            std::string(kWidth - filled, '.'), percent, static_cast<double>(s.file_size) / 1e6);
        drawn_ = true;
    }
    void wipe() {
        if (!drawn_) return;
        // Spaces as wide as the command plus 70 cover the 40-character bar and its text. Resetting
        // shown_ makes the next update redraw even at the same percentage.
        say("\r{}\r", std::string(command_.size() + 70, ' '));
        drawn_ = false;
        shown_ = -1;
    }

private:
    std::string command_;
    bool on_ = false, drawn_ = false;
    int shown_ = -1;
};

// A batch, handed on in packet order.
struct Batch : BatchArrays {
    // Hands the batch on in packet order: each packet, its messages, and
    // after each message the records decoded from it (kind by its code).
    void handOn(CaptureSink& sink, const std::function<void(const tkd_packet&)>& onPacket) const {
        // The four cursors run across the whole batch. Messages come in packet order and records
        // in message order, so each cursor only moves forward.
        uint32_t m = 0, mbpAt = 0, tickerAt = 0, spotAt = 0;
        const tkd_batch& b = batch;
        for (uint32_t p = 0; p < b.packet_count; ++p) {
            const tkd_packet& packet = packets[p];
            onPacket(packet);
            sink.packet(packet);
            // A packet's messages are the run starting at m that carry its number. A packet with
            // none consumes nothing.
            for (; m < b.message_count && messages[m].packet == packet.number; ++m) {
                const tkd_message& message = messages[m];
                sink.message(message);
                for (uint32_t r = 0; r < message.records; ++r) {
                    // Code 7208 takes the next mbp record and 7202 the next ticker. Every other
                    // code takes the next spot record.
                    switch (message.tr_code) {
                        case 7208: sink.mbp(mbp[mbpAt++]); break;
                        case 7202: sink.ticker(ticker[tickerAt++]); break;
                        default: sink.spot(spot[spotAt++]); break;
                    }
                }
            }
        }
    }
};

}  // namespace

BatchArrays::BatchArrays() {
    // The batch points into this object's own arrays, and the capacities tell the library how many
    // entries of each it may fill.
    batch.mbp = mbp.data();
    batch.ticker = ticker.data();
    batch.spot = spot.data();
    batch.messages = messages.data();
    batch.packets = packets.data();
    batch.mbp_capacity = static_cast<uint32_t>(mbp.size());
    batch.ticker_capacity = static_cast<uint32_t>(ticker.size());
    batch.spot_capacity = static_cast<uint32_t>(spot.size());
    batch.message_capacity = static_cast<uint32_t>(messages.size());
    batch.packet_capacity = static_cast<uint32_t>(packets.size());
}

bool scanCapture(const ScanOptions& o, CaptureSink& sink, tkd_capture_status& s,
                 std::string& error) {
    // The status is reset so that a failed open leaves it all zero.
    s = {};
    tkd_capture_options options{};
    options.layout = o.layout;
    options.port = o.port;
    options.group = o.group.c_str();
    options.packet_limit = o.limit;
    char message[1024] = {};
    // tkd_capture_close runs on every return. A null handle means the open failed and `message`
    // says why.
    std::unique_ptr<tkd_capture, void (*)(tkd_capture*)> capture(
        tkd_capture_open(o.path.c_str(), &options, message, sizeof message), tkd_capture_close);
    if (!capture) {
        error = message;
        return false;
    }
    tkd_capture_get_status(capture.get(), &s);
    // begin sees the status before the first batch, so a sink can act on the layout before any
    // record arrives.
    sink.begin(s);
    Progress progress(o, s);
    auto batch = std::make_unique<Batch>();
    uint64_t malformed = 0;
    // The first 20 malformed packets are reported, and the 20th adds a note that later ones are
    // only counted. The bar is wiped first so the report is not drawn over it.
    auto report = [&](const tkd_packet& p) {
        if (!p.malformed || ++malformed > kShownFaults) return;
        progress.wipe();
        const std::string fault = p.faults.too_short
                                      ? fmt::format("{} bytes, too short for a block count", p.size)
                                      : describe(p.faults);
        say("{}: packet {} (frame {}, time {}) is malformed: {}\n", o.command,
            p.number, p.frame, timeText(p.time_us), fault);
        if (malformed == kShownFaults)
            say("{}: further malformed packets are counted, not shown\n",
                o.command);
    };
    // stopped() is checked before each fetch, so a sink whose output failed ends the scan early.
    // Any result from tkd_capture_next other than a positive count also ends it.
    while (!sink.stopped() && tkd_capture_next(capture.get(), &batch->batch) > 0) {
        batch->handOn(sink, report);
        tkd_capture_get_status(capture.get(), &s);
        progress.update(s);
    }
    progress.wipe();
    // Read again after the loop for the final counts and the cut_short flag.
    tkd_capture_get_status(capture.get(), &s);
    // A size of 0, or a read that reached the file size, means the file ended inside a record.
    // Otherwise bytes remain behind a record that could not be read.
    if (s.cut_short) {
        // libpcap stops at a record it cannot read: one the file ends in, or
        // one whose header makes no sense, with bytes left behind it.
        if (s.file_size == 0 || s.bytes_read >= s.file_size)
            say(
                "{}: {}: the capture ends in the middle of a record (the file is cut "
                "short); everything before the cut was read\n",
                o.command, o.path);
        else
            say(
                "{}: {}: a record near byte {} cannot be read; everything before it was "
                "read, nothing after it\n",
                o.command, o.path, s.bytes_read);
    }
    // A cut-short capture still returns true: the cut is reported, and the records before it were
    // handed on.
    return true;
}


std::string inputSummary(const std::string& prefix, const tkd_capture_status& s) {
    std::string out;
    // An auto layout picked from zero packets fell back to F&O.
    if (s.auto_picked && s.auto_packets == 0)
        out += fmt::format("{}layout: F&O (no packets to pick from; the default)\n", prefix);
    else if (s.auto_picked)
        out += fmt::format("{}layout: {} (picked from the first {} {})\n", prefix,
                   s.layout == TKD_LAYOUT_CM ? "CM" : "F&O", s.auto_packets,
                   s.auto_packets == 1 ? "packet" : "packets");
    const tkd_faults& f = s.faults;
    out += fmt::format("{}malformed packets: {}", prefix, s.malformed);
    if (s.malformed) {
        out += fmt::format(
                   " ({} too short for a block count, {} with a block past the packet's end, {} "
                   "blocks not decompressing cleanly, {} messages too short, {} messages missing "
                   "records)",
                   f.too_short, f.blocks_beyond_packet, f.bad_streams, f.short_messages,
                   f.records_missing);
    }
    if (f.extra_bytes)
        out += fmt::format("\n{}messages with bytes past their records: {} (padded, or read in "
                   "another layout than their own)", prefix, f.extra_bytes);
    // The frames passed over are the sum of the three reasons; for example, 2 not UDP, 1 truncated
    // and 3 to another group give 6.
    out += fmt::format(
        "\n{}frames passed over: {} ({} not UDP over IPv4, {} truncated, {} to another group or port)\n",
        prefix, s.not_udp + s.truncated + s.other_group, s.not_udp, s.truncated, s.other_group);
    if (s.cut_short) out += fmt::format("{}the capture could not be read to its end\n", prefix);
    return out;
}

tkd_faults packetFaults(const uint8_t* packet, size_t size, int32_t layout, uint8_t* scratch) {
    // A batch with no room: the packet's records do not fit it, and its
    // faults are filled all the same.
    tkd_batch none{};
    tkd_faults faults{};
    // Every capacity in `none` is zero, so no records are stored, yet the faults are still
    // counted. `scratch` is the caller's working memory.
    tkd_decode_packet(packet, static_cast<uint32_t>(size), layout, 0, 0, scratch, &none, &faults);
    return faults;
}

void writeLayoutMisfit(const std::string& command, int32_t layout, uint64_t extraBytes,
                       uint64_t recordsMissing) {
    // Nothing is said under the auto layout, or when neither misfit was counted.
    if (layout == TKD_LAYOUT_AUTO || (extraBytes == 0 && recordsMissing == 0)) return;
    say(
        "{}: the packets do not fit the {} layout given: {} with bytes past their "
        "records, {} short of their records (--layout auto picks the layout from the "
        "packets)\n",
        command, layout == TKD_LAYOUT_CM ? "CM" : "F&O",
        plural(extraBytes, "message", "messages"), recordsMissing);
}

LiveReader openLive(const LiveSource& s, const std::string& command, std::string& error) {
    const tkd_live_source source{s.group.c_str(), s.port};
    tkd_live_options options{};
    options.sources = &source;
    options.source_count = 1;
    options.layout = s.layout;
    options.interface_address = s.interfaceAddress.c_str();
    options.receive_buffer = s.rcvbuf;
    char message[1024] = {};
    LiveReader live(tkd_live_open(&options, message, sizeof message), tkd_live_close);
    // A null reader goes back to the caller with `error` set from the library's message.
    if (!live) {
        error = message;
        return live;
    }
    tkd_live_status status{};
    tkd_live_get_status(live.get(), &status);
    // The note names the size asked for, which is the library default TKD_LIVE_RECEIVE_BUFFER when
    // rcvbuf is 0.
    if (status.receive_buffer_capped)
        say("{}: {}\n", command,
            tk::feed::receiveBufferCapped(status.receive_buffer,
                                s.rcvbuf ? s.rcvbuf : TKD_LIVE_RECEIVE_BUFFER));
    return live;
}

}  // namespace tool
