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
// and with the depth asked for, the ten depth levels of mbp rows as the
// Python package's DataFrames name them: buy1_price, buy1_qty, ...,
// buy5_qty, sell1_price, ..., sell5_qty (after all the others in CSV, after
// close in JSON).
// The prices (ltp, buy_price, sell_price, open, high, low, close, the depth
// prices, fill_price, spot_price) are the wire's integers unless a divisor
// is given; times are seconds since the epoch to the microsecond, or ISO
// 8601 UTC text.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "scan.h"

namespace tool {

enum class RowFormat { Csv, Json };

// Record kinds, as a set of bits.
enum RowKind : unsigned { kMbpRows = 1, kTickerRows = 2, kSpotRows = 4, kEveryRow = 7 };

struct RowOptions {
    RowFormat format = RowFormat::Csv;
    bool isoTime = false;        // "2023-11-14T22:13:20.250000Z"
    uint32_t priceDivisor = 1;   // prices divided by it; 1: as sent
    bool depth = false;          // the ten depth levels in mbp rows
    std::vector<int32_t> tokens; // only these instruments (spot rows have none); empty: all
    unsigned kinds = kEveryRow;  // only these kinds of record
};

// A price as text: the wire's integer, or divided by a divisor (at most
// 10^8). A divisor that is a power of ten gives exact decimals ("1244.50"
// for 124450 / 100); any other gives the shortest text that reads back as
// the quotient's double.
class PriceText {
public:
    explicit PriceText(uint32_t divisor);
    // At `out`, with tk::digits::kRoom bytes of room beyond the 32 it
    // may write; returns its end.
    char* at(char* out, int32_t price) const;

private:
    char* divided(char* out, int32_t price) const;
    uint32_t divisor_;
    int decimals_;  // of a power of ten; -1 for any other divisor
};

class RowWriter final : public CaptureSink {
public:
    // Rows go to `out`, in large writes.
    RowWriter(RowFormat format, FILE* out);
    RowWriter(const RowOptions& options, FILE* out);
    ~RowWriter();

    // The CSV header line; the layout decides which ticker columns are filled.
    void begin(const tkd_capture_status& status) override;
    void packet(const tkd_packet&) override;
    void mbp(const tkd_mbp&) override;
    void ticker(const tkd_ticker&) override;
    void spot(const tkd_spot&) override;
    bool stopped() const override { return error_ != 0; }
    // Writes what is buffered; false when the output failed, now or before
    // (error() says why). Nothing is written after a failure.
    bool flush();
    int error() const { return error_; }

    // Records handed in, by kind, and the rows written of them.
    uint64_t mbpRows = 0, tickerRows = 0, spotRows = 0, rowsWritten = 0;

private:
    bool kept(unsigned kind, int32_t token) const;
    bool keptSpot() const;
    // Room for the longest row behind the rows so far; rowStart copies
    // the packet's prefix there first. rowEnd keeps what was written up to
    // `end`.
    char* rowStart();
    void rowEnd(char* end);

    RowOptions options_;
    PriceText price_;
    bool cm_ = false;
    FILE* out_;
    int error_ = 0;
    // The start of each of the packet's rows: "packet,time," in CSV,
    // {"packet":N,"time":T,"kind":" in JSON.
    char prefix_[160] = {};
    size_t prefixLength_ = 0;
    fmt::memory_buffer buffer_;
};

}  // namespace tool
