// The rows of `tickora decode`: one per record, CSV with a header line or
// JSON lines. The columns, in order (a row leaves empty the columns that are
// not of its kind; JSON rows carry only their kind's keys):
//   packet, time, kind                      every row; kind is mbp, ticker or spot
//   token                                   mbp and ticker rows
//   ltp, ltq, volume, buy_price, buy_qty,
//   sell_price, sell_qty, open, high, low,
//   close                                   mbp rows
//   market_type, fill_price, fill_volume,
//   oi, day_hi_oi, day_lo_oi                ticker rows (CM: oi is the extra
//                                           value; the day's bounds are empty)
//   name, spot_price                        spot rows
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>

#include "scan.h"

namespace tkc {

enum class RowFormat { Csv, Json };

class RowWriter final : public CaptureSink {
public:
    // Rows go to `out`, in large writes.
    RowWriter(RowFormat format, FILE* out);
    ~RowWriter();

    // The CSV header line; the layout decides which ticker columns are filled.
    void begin(const tkd_capture_status& status) override;
    void packet(const tkd_packet&) override;
    void mbp(const tkd_mbp&) override;
    void ticker(const tkd_ticker&) override;
    void spot(const tkd_spot&) override;
    // Writes what is buffered; false when the output failed.
    bool flush();

    uint64_t mbpRows = 0, tickerRows = 0, spotRows = 0;

private:
    // Room for the longest CSV row behind the rows so far; rowStart copies
    // the packet's prefix there first. rowEnd keeps what was written up to
    // `end`.
    char* room();
    char* rowStart();
    void rowEnd(char* end);
    void wrote();

    RowFormat format_;
    bool cm_ = false;
    FILE* out_;
    uint64_t packet_ = 0;
    double time_ = 0;
    char prefix_[96] = {};  // "packet,time," of the packet's CSV rows
    size_t prefixLength_ = 0;
    fmt::memory_buffer buffer_;
};

}  // namespace tkc
