// tickora decode: one row per record of every packet of a capture (columns
// in rows.h), CSV or JSON lines on standard output; malformed input, the
// summary and progress on standard error.
#include <fmt/core.h>

#include <memory>

#include "commands.h"
#include "options.h"
#include "rows.h"
#include "scan.h"

namespace tkc {
namespace {

struct DecodeArgs {
    std::string capture;
    Filter filter;
    int32_t layout = TKD_LAYOUT_AUTO;
    std::string format = "csv";
    uint64_t limit = 0;
};

void run(const DecodeArgs& a) {
    ScanOptions o;
    o.path = a.capture;
    o.group = a.filter.group;
    o.port = a.filter.port;
    o.layout = a.layout;
    o.limit = a.limit;
    o.progress = true;
    o.command = "tickora decode";
    // Anything but "json" gives CSV rows.
    RowWriter rows(a.format == "json" ? RowFormat::Json : RowFormat::Csv, stdout);
    tkd_capture_status s;
    std::string error;
    // Status 1 is kFailed, and nothing below runs after the throw.
    if (!scanCapture(o, rows, s, error)) {
        fmt::print(stderr, "tickora decode: {}\n", error);
        throw CLI::RuntimeError(1);
    }
    // Only reported: the run goes on to print the summary and does not end with a failing status
    // here.
    if (!rows.flush()) fmt::print(stderr, "tickora decode: the rows could not all be written\n");
    const uint64_t records = rows.mbpRows + rows.tickerRows + rows.spotRows;
    fmt::print(stderr,
               "tickora decode: {} {}, {} {} ({} market by price, {} ticker, {} spot price)\n",
               s.packets, s.packets == 1 ? "packet" : "packets", records,
               records == 1 ? "record" : "records", rows.mbpRows, rows.tickerRows, rows.spotRows);
    // Written to standard error with the same prefix as the lines above.
    writeInputSummary(stderr, "tickora decode: ", s);
}

}  // namespace

void addDecode(CLI::App& app) {
    auto args = std::make_shared<DecodeArgs>();
    CLI::App* sub = app.add_subcommand(
        "decode", "Decode every packet of a capture (pcap or pcapng): one row per record");
    sub->add_option("CAPTURE", args->capture, "The capture to read")->required();
    addCaptureLayoutOption(sub, args->layout);
    addFilterOptions(sub, args->filter);
    sub->add_option("--format", args->format, "csv (with a header line) or json (JSON lines)")
        ->check(CLI::IsMember({"csv", "json"}))
        ->capture_default_str();
    // Nothing checks the value of --limit at parse time.
    sub->add_option("--limit", args->limit, "Decode only the first N packets");
    sub->callback([args] { run(*args); });
}

}  // namespace tkc
