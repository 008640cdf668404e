#include "scan.h"

#include <fmt/core.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace tkc {
namespace {

// Malformed packets reported one by one; the rest are only counted.
constexpr uint64_t kShownFaults = 20;
// Files from this size on get a progress bar.
constexpr uint64_t kLargeFile = 16u << 20;

std::string plural(uint64_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string describe(const tk::decode::Faults& f) {
    std::vector<std::string> parts;
    if (f.blocksBeyondPacket) parts.push_back("a block reaches past the end of the packet");
    if (f.badStreams)
        parts.push_back(plural(f.badStreams, "block does", "blocks do") +
                        " not decompress cleanly");
    if (f.shortMessages)
        parts.push_back(plural(f.shortMessages, "message is", "messages are") +
                        " too short for a broadcast header");
    if (f.recordsMissing)
        parts.push_back(plural(f.recordsMissing, "message announces", "messages announce") +
                        " more records than it holds");
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
    return text;
}

// A bar on the message stream, redrawn when the percentage changes and
// wiped before any other message and at the end.
class Progress {
public:
    Progress(const ScanOptions& o, const CaptureReader& reader)
        : out_(o.messages), reader_(reader), command_(o.command) {
        on_ = o.progress && isatty(fileno(out_)) && reader.fileSize() >= kLargeFile;
    }
    ~Progress() { wipe(); }
    void update() {
        if (!on_) return;
        const uint64_t size = reader_.fileSize();
        const int percent =
            static_cast<int>(std::min<uint64_t>(100, reader_.position() * 100 / size));
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        fmt::print(out_, "\r{}: [{}{}] {:3}% of {:.1f} MB", command_, std::string(filled, '#'),
                   std::string(kWidth - filled, '.'), percent, static_cast<double>(size) / 1e6);
        std::fflush(out_);
        drawn_ = true;
    }
    void wipe() {
        if (!drawn_) return;
        fmt::print(out_, "\r{}\r", std::string(command_.size() + 70, ' '));
        std::fflush(out_);
        drawn_ = false;
        shown_ = -1;
    }

private:
    FILE* out_;
    const CaptureReader& reader_;
    std::string command_;
    bool on_ = false, drawn_ = false;
    int shown_ = -1;
};

}  // namespace

bool scanCapture(const ScanOptions& o, CaptureSink& sink, ScanSummary& s, std::string& error) {
    s = {};
    CaptureReader reader;
    if (!reader.open(o.path, error)) return false;
    reader.filter(o.group, o.port);
    sink.begin();
    Progress progress(o, reader);
    auto scratch = std::make_unique<tk::decode::Scratch>();
    Datagram d{};
    while ((o.limit == 0 || s.packets < o.limit) && reader.next(d)) {
        ++s.packets;
        const uint64_t frame = s.packets + reader.skipped().total();
        sink.packet(s.packets, d);
        tk::decode::Faults f;
        std::string fault;
        if (d.size < 4) {
            ++s.tooShort;
            fault = fmt::format("{} bytes, too short for a block count", d.size);
        } else {
            f = tk::decode::decodePacket(d.payload, d.size, o.layout, sink, *scratch);
            if (f.any()) fault = describe(f);
        }
        if (!fault.empty()) {
            ++s.malformed;
            s.faults.blocksBeyondPacket += f.blocksBeyondPacket;
            s.faults.badStreams += f.badStreams;
            s.faults.shortMessages += f.shortMessages;
            s.faults.recordsMissing += f.recordsMissing;
            if (s.malformed <= kShownFaults) {
                progress.wipe();
                fmt::print(o.messages, "{}: packet {} (frame {}, time {:.6f}) is malformed: {}\n",
                           o.command, s.packets, frame, d.time, fault);
                if (s.malformed == kShownFaults)
                    fmt::print(o.messages, "{}: further malformed packets are counted, not shown\n",
                               o.command);
            }
        }
        if ((s.packets & 255) == 0) progress.update();
    }
    progress.wipe();
    s.skipped = reader.skipped();
    s.cutShort = reader.cutShort();
    if (s.cutShort) {
        // libpcap stops at a record it cannot read: one the file ends in, or
        // one whose header makes no sense, with bytes left behind it.
        const uint64_t at = reader.position();
        if (reader.fileSize() == 0 || at >= reader.fileSize())
            fmt::print(o.messages,
                       "{}: {}: the capture ends in the middle of a record (the file is cut "
                       "short); everything before the cut was read\n",
                       o.command, o.path);
        else
            fmt::print(o.messages,
                       "{}: {}: a record near byte {} cannot be read; everything before it was "
                       "read, nothing after it\n",
                       o.command, o.path, at);
    }
    return true;
}

void writeInputSummary(FILE* out, const std::string& prefix, const ScanSummary& s) {
    fmt::print(out, "{}malformed packets: {}", prefix, s.malformed);
    if (s.malformed)
        fmt::print(out,
                   " ({} too short for a block count, {} with a block past the packet's end, {} "
                   "blocks not decompressing cleanly, {} messages too short, {} messages missing "
                   "records)",
                   s.tooShort, s.faults.blocksBeyondPacket, s.faults.badStreams,
                   s.faults.shortMessages, s.faults.recordsMissing);
    fmt::print(
        out,
        "\n{}frames passed over: {} ({} not UDP over IPv4, {} truncated, {} to another group or port)\n",
        prefix, s.skipped.total(), s.skipped.notUdp, s.skipped.truncated, s.skipped.otherGroup);
    if (s.cutShort) fmt::print(out, "{}the capture could not be read to its end\n", prefix);
}

}  // namespace tkc
