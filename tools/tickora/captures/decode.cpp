// tickora decode: one row per record of every packet of a capture (columns
// in rows.h), CSV or JSON lines on standard output; malformed input, the
// summary and progress on standard error.
#include <fmt/core.h>

#include <memory>

#include "commands.h"
#include "options.h"
#include "rows.h"
#include "scan.h"

namespace tool {
namespace {

// Prefix of each line this command writes to standard error, and the command name given to fail
// and outputFailed.
constexpr const char* kCommand = "tickora decode";

struct DecodeArgs {
    std::string capture;
    Filter filter;
    int32_t layout = TKD_LAYOUT_AUTO;
    std::string format = "csv";
    uint64_t limit = 0;
    PriceOptions prices;
    std::string time = "seconds";
    bool depth = false;
    std::vector<int32_t> tokens;
    std::vector<std::string> kinds;
};

// Anything but "json" gives CSV, and only "iso" gives ISO times; the option checks allow no other
// values.
RowOptions rowOptions(const DecodeArgs& a) {
    RowOptions r;
    r.format = a.format == "json" ? RowFormat::Json : RowFormat::Csv;
    r.isoTime = a.time == "iso";
    r.priceDivisor = a.prices.divisor();
    r.depth = a.depth;
    r.tokens = a.tokens;
    // With no --kind the default kinds stay; otherwise they start from none and each kind adds its
    // flag, so --kind mbp,spot gives kMbpRows | kSpotRows. Any value that is neither "mbp" nor
    // "ticker" adds the spot flag.
    if (!a.kinds.empty()) {
        r.kinds = 0;
        for (const std::string& k : a.kinds)
            r.kinds |= k == "mbp" ? kMbpRows : k == "ticker" ? kTickerRows : kSpotRows;
    }
    return r;
}

void run(const DecodeArgs& a) {
    ScanOptions o;
    o.path = a.capture;
    o.group = a.filter.group;
    o.port = a.filter.port;
    o.layout = a.layout;
    o.limit = a.limit;
    o.progress = true;
    o.command = kCommand;
    // Rows go to standard output as the scan decodes them; flush() afterwards reports whether they
    // all got out.
    RowWriter rows(rowOptions(a), stdout);
    tkd_capture_status s;
    std::string error;
    if (!scanCapture(o, rows, s, error)) fail(kCommand, error);
    // outputFailed ends the program, so the summary below appears only when every row was written.
    if (!rows.flush()) outputFailed(kCommand, rows.error());
    // Counted per kind over all records decoded, whether or not --token or --kind let them into
    // the output; rowsWritten counts only the rows that were written.
    const uint64_t records = rows.mbpRows + rows.tickerRows + rows.spotRows;
    say("{}: {} {}, {} {} ({} market by price, {} ticker, {} spot price)\n",
        kCommand, s.packets, s.packets == 1 ? "packet" : "packets", records,
        records == 1 ? "record" : "records", rows.mbpRows, rows.tickerRows, rows.spotRows);
    // Printed only when --token or --kind narrowed the rows.
    if (!a.tokens.empty() || !a.kinds.empty())
        say("{}: rows written: {} (the records of the kinds and tokens asked for)\n",
            kCommand, rows.rowsWritten);
    sayText(inputSummary(std::string(kCommand) + ": ", s));
    writeLayoutMisfit(kCommand, a.layout, s.faults.extra_bytes, s.faults.records_missing);
}

}  // namespace

void addDecode(CLI::App& app) {
    auto args = std::make_shared<DecodeArgs>();
    CLI::App* sub = app.add_subcommand(
        "decode",
        "Decode every packet of a capture (pcap or pcapng, or either gzipped): one row per record");
    sub->add_option("CAPTURE", args->capture, "The capture to read (- for standard input)")
        ->required();
    addCaptureLayoutOption(sub, args->layout);
    addFilterOptions(sub, args->filter);
    sub->add_option("--format", args->format, "csv (with a header line) or json (JSON lines)")
        ->check(CLI::IsMember({"csv", "json"}))
        ->capture_default_str();
    sub->add_option("--limit", args->limit, "Decode only the first N packets")->check(countCheck());
    addPriceOptions(sub, args->prices);
    sub->add_option("--time", args->time,
                    "seconds (since the epoch, to the microsecond) or iso (ISO 8601 UTC, "
                    "microseconds)")
        ->check(CLI::IsMember({"seconds", "iso"}))
        ->capture_default_str();
    // delimiter(',') lets one option carry several values, so --token 101,202 gives two tokens.
    sub->add_option("--token", args->tokens,
                    "Only the records of these instruments (N[,N...]; spot prices have none)")
        ->delimiter(',');
    // The membership check is applied to each value after the split, so mbp,foo is refused.
    sub->add_option("--kind", args->kinds,
                    "Only records of these kinds (mbp, ticker, spot; K[,K...])")
        ->delimiter(',')
        ->check(CLI::IsMember({"mbp", "ticker", "spot"}));
    sub->add_flag("--depth", args->depth,
                  "Add the ten depth levels to market-by-price rows (buy1_price, buy1_qty, ..., "
                  "sell5_qty)");
    sub->callback([args] { run(*args); });
}

}  // namespace tool
