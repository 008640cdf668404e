#include "rows.h"

#include <fmt/compile.h>

#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

namespace tkc {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kFlushAt = 1 << 16;

// A CSV field: quoted, with its quotes doubled, when it holds a separator,
// a quote or a line end.
void csvText(fmt::memory_buffer& b, const char* text) {
    if (!std::strpbrk(text, ",\"\r\n")) {
        b.append(text, text + std::strlen(text));
        return;
    }
    b.push_back('"');
    for (const char* c = text; *c; ++c) {
        if (*c == '"') b.push_back('"');
        b.push_back(*c);
    }
    b.push_back('"');
}

void jsonLine(fmt::memory_buffer& b, const Json& row) {
    // Names are bytes as sent: any that are not UTF-8 become U+FFFD.
    const std::string text = row.dump(-1, ' ', false, Json::error_handler_t::replace);
    b.append(text.data(), text.data() + text.size());
    b.push_back('\n');
}

}  // namespace

RowWriter::RowWriter(RowFormat format, FILE* out) : format_(format), out_(out) {}

RowWriter::~RowWriter() { flush(); }

void RowWriter::begin(const tkd_capture_status& status) {
    cm_ = status.layout == TKD_LAYOUT_CM;
    if (format_ != RowFormat::Csv) return;
    static constexpr char kHeader[] =
        "packet,time,kind,token,ltp,ltq,volume,buy_price,buy_qty,sell_price,sell_qty,open,high,"
        "low,close,market_type,fill_price,fill_volume,oi,day_hi_oi,day_lo_oi,name,spot_price\n";
    buffer_.append(kHeader, kHeader + sizeof kHeader - 1);
}

void RowWriter::packet(const tkd_packet& p) {
    packet_ = p.number;
    time_ = static_cast<double>(p.time_us) / 1e6;
    prefix_.clear();
    fmt::format_to(std::back_inserter(prefix_), FMT_COMPILE("{},{},"), p.number, timeText(p.time_us));
}

void RowWriter::mbp(const tkd_mbp& r) {
    ++mbpRows;
    const tkd_depth& buy = r.depth[0];
    const tkd_depth& sell = r.depth[5];
    if (format_ == RowFormat::Csv) {
        buffer_.append(prefix_.begin(), prefix_.end());
        fmt::format_to(std::back_inserter(buffer_),
                       FMT_COMPILE("mbp,{},{},{},{},{},{},{},{},{},{},{},{},,,,,,,,\n"), r.token,
                       r.ltp, r.ltq, r.volume, buy.price, buy.quantity, sell.price, sell.quantity,
                       r.open, r.high, r.low, r.close);
    } else {
        jsonLine(buffer_, Json{{"packet", packet_},
                               {"time", time_},
                               {"kind", "mbp"},
                               {"token", r.token},
                               {"ltp", r.ltp},
                               {"ltq", r.ltq},
                               {"volume", r.volume},
                               {"buy_price", buy.price},
                               {"buy_qty", buy.quantity},
                               {"sell_price", sell.price},
                               {"sell_qty", sell.quantity},
                               {"open", r.open},
                               {"high", r.high},
                               {"low", r.low},
                               {"close", r.close}});
    }
    wrote();
}

void RowWriter::ticker(const tkd_ticker& t) {
    ++tickerRows;
    if (format_ == RowFormat::Csv) {
        buffer_.append(prefix_.begin(), prefix_.end());
        auto out = std::back_inserter(buffer_);
        if (cm_)
            fmt::format_to(out, FMT_COMPILE("ticker,{},,,,,,,,,,,,{},{},{},{},,,,\n"), t.token,
                           t.market_type, t.fill_price, t.fill_volume, t.oi);
        else
            fmt::format_to(out, FMT_COMPILE("ticker,{},,,,,,,,,,,,{},{},{},{},{},{},,\n"), t.token,
                           t.market_type, t.fill_price, t.fill_volume, t.oi, t.day_hi_oi,
                           t.day_lo_oi);
    } else {
        Json row{{"packet", packet_},
                 {"time", time_},
                 {"kind", "ticker"},
                 {"token", t.token},
                 {"market_type", t.market_type},
                 {"fill_price", t.fill_price},
                 {"fill_volume", t.fill_volume},
                 {"oi", t.oi}};
        if (!cm_) {
            row["day_hi_oi"] = t.day_hi_oi;
            row["day_lo_oi"] = t.day_lo_oi;
        }
        jsonLine(buffer_, row);
    }
    wrote();
}

void RowWriter::spot(const tkd_spot& s) {
    ++spotRows;
    if (format_ == RowFormat::Csv) {
        buffer_.append(prefix_.begin(), prefix_.end());
        static constexpr char kEmpty[] = "spot,,,,,,,,,,,,,,,,,,,";
        buffer_.append(kEmpty, kEmpty + sizeof kEmpty - 1);
        csvText(buffer_, s.name);
        fmt::format_to(std::back_inserter(buffer_), FMT_COMPILE(",{}\n"), s.price);
    } else {
        jsonLine(buffer_, Json{{"packet", packet_},
                               {"time", time_},
                               {"kind", "spot"},
                               {"name", s.name},
                               {"spot_price", s.price}});
    }
    wrote();
}

void RowWriter::wrote() {
    if (buffer_.size() >= kFlushAt) flush();
}

bool RowWriter::flush() {
    const bool ok = std::fwrite(buffer_.data(), 1, buffer_.size(), out_) == buffer_.size();
    buffer_.clear();
    return ok && std::fflush(out_) == 0;
}

}  // namespace tkc
