// tickora codes: which transaction codes a capture carries, in compressed or
// uncompressed blocks, with the messages and records of each.
#include <fmt/format.h>

#include <map>
#include <memory>
#include <utility>

#include "commands.h"
#include "options.h"
#include "scan.h"

namespace tool {
namespace {

struct CodesArgs {
    std::string capture;
    Filter filter;
    int32_t layout = TKD_LAYOUT_AUTO;
};

// A capture sink that tallies messages and records per transaction code and block kind. The key
// stores !compressed so that std::map's ordering (false before true) lists a code's compressed
// blocks first: {7208,false} (compressed) sorts before {7208,true} (uncompressed).
class CodeCounter final : public CaptureSink {
public:
    struct Count {
        uint64_t messages = 0, records = 0;
    };
    // By code, compressed blocks first.
    std::map<std::pair<int32_t, bool>, Count> counts;

    void message(const tkd_message& m) override {
        // operator[] makes a zeroed Count the first time a code and block kind are seen, so the
        // first message of a pair starts the count at 1.
        Count& c = counts[{m.tr_code, !m.compressed}];
        ++c.messages;
        c.records += m.records;
    }
};

// Whether the decoder reads records of such messages at all.
bool recordsRead(int32_t code, bool compressed) {
    // Codes 7208 and 7202 in either block kind, and 7207 only in uncompressed blocks; for every
    // other pair the table prints "-" in the records column instead of the count.
    return code == 7208 || code == 7202 || (code == 7207 && !compressed);
}

void run(const CodesArgs& a) {
    ScanOptions o;
    o.path = a.capture;
    o.group = a.filter.group;
    o.port = a.filter.port;
    o.layout = a.layout;
    o.command = "tickora codes";
    o.progress = true;
    CodeCounter counter;
    tkd_capture_status s;
    std::string error;
    // fail throws, so no table is printed when the capture cannot be scanned at all.
    if (!scanCapture(o, counter, s, error)) fail(o.command, error);
    fmt::print("{:>6}  {:<12}  {:>9}  {:>9}\n", "code", "block", "messages", "records");
    for (const auto& [key, count] : counter.counts) {
        // Undoes the inversion in the key before the row is labelled.
        const bool compressed = !key.second;
        fmt::print("{:>6}  {:<12}  {:>9}  {:>9}\n", key.first,
                   compressed ? "compressed" : "uncompressed", count.messages,
                   recordsRead(key.first, compressed) ? fmt::to_string(count.records) : "-");
    }
    fmt::print("packets: {}\n", s.packets);
    fmt::print("{}", inputSummary("", s));
    // Gets the layout asked for and the extra bytes and missing records summed over the scan.
    writeLayoutMisfit(o.command, a.layout, s.faults.extra_bytes, s.faults.records_missing);
}

}  // namespace

void addCodes(CLI::App& app) {
    auto args = std::make_shared<CodesArgs>();
    CLI::App* sub = app.add_subcommand(
        "codes", "Which transaction codes a capture carries: messages and records of each");
    sub->add_option("CAPTURE", args->capture, "The capture to read")->required();
    addCaptureLayoutOption(sub, args->layout);
    addFilterOptions(sub, args->filter);
    sub->callback([args] { run(*args); });
}

}  // namespace tool
