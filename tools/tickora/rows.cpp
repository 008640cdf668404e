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

RowWriter::RowWriter(RowFormat format, tk::decode::Layout layout, FILE* out)
    : format_(format), cm_(layout == tk::decode::Layout::CM), out_(out) {}

RowWriter::~RowWriter() { flush(); }

void RowWriter::begin() {
    if (format_ != RowFormat::Csv) return;
    static constexpr char kHeader[] =
        "packet,time,kind,token,ltp,ltq,volume,buy_price,buy_qty,sell_price,sell_qty,open,high,"
        "low,close,market_type,fill_price,fill_volume,oi,day_hi_oi,day_lo_oi,name,spot_price\n";
    buffer_.append(kHeader, kHeader + sizeof kHeader - 1);
}

void RowWriter::packet(uint64_t number, const Datagram& d) {
    packet_ = number;
    time_ = d.time;
    prefix_.clear();
    fmt::format_to(std::back_inserter(prefix_), FMT_COMPILE("{},{:.6f},"), number, d.time);
}

void RowWriter::mbp(const tk::decode::MessageInfo&, const tk::decode::MbpRecord& r) {
    ++mbpRows;
    const tk::decode::Depth& buy = r.bestBuy();
    const tk::decode::Depth& sell = r.bestSell();
    if (format_ == RowFormat::Csv) {
        buffer_.append(prefix_.begin(), prefix_.end());
        fmt::format_to(std::back_inserter(buffer_),
                       FMT_COMPILE("mbp,{},{},{},{},{},{},{},{},{},{},{},{},,,,,,,,\n"), r.token,
                       r.lastTradedPrice, r.lastTradeQuantity, r.volumeTradedToday, buy.price,
                       buy.quantity, sell.price, sell.quantity, r.openPrice, r.highPrice,
                       r.lowPrice, r.closingPrice);
    } else {
        jsonLine(buffer_, Json{{"packet", packet_},
                               {"time", time_},
                               {"kind", "mbp"},
                               {"token", r.token},
                               {"ltp", r.lastTradedPrice},
                               {"ltq", r.lastTradeQuantity},
                               {"volume", r.volumeTradedToday},
                               {"buy_price", buy.price},
                               {"buy_qty", buy.quantity},
                               {"sell_price", sell.price},
                               {"sell_qty", sell.quantity},
                               {"open", r.openPrice},
                               {"high", r.highPrice},
                               {"low", r.lowPrice},
                               {"close", r.closingPrice}});
    }
    wrote();
}

void RowWriter::ticker(const tk::decode::MessageInfo&, const tk::decode::TickerRecord& t) {
    ++tickerRows;
    if (format_ == RowFormat::Csv) {
        buffer_.append(prefix_.begin(), prefix_.end());
        auto out = std::back_inserter(buffer_);
        if (cm_)
            fmt::format_to(out, FMT_COMPILE("ticker,{},,,,,,,,,,,,{},{},{},{},,,,\n"), t.token,
                           t.marketType, t.fillPrice, t.fillVolume, t.openInterest);
        else
            fmt::format_to(out, FMT_COMPILE("ticker,{},,,,,,,,,,,,{},{},{},{},{},{},,\n"), t.token,
                           t.marketType, t.fillPrice, t.fillVolume, t.openInterest, t.dayHiOI,
                           t.dayLoOI);
    } else {
        Json row{{"packet", packet_},
                 {"time", time_},
                 {"kind", "ticker"},
                 {"token", t.token},
                 {"market_type", t.marketType},
                 {"fill_price", t.fillPrice},
                 {"fill_volume", t.fillVolume},
                 {"oi", t.openInterest}};
        if (!cm_) {
            row["day_hi_oi"] = t.dayHiOI;
            row["day_lo_oi"] = t.dayLoOI;
        }
        jsonLine(buffer_, row);
    }
    wrote();
}

void RowWriter::spot(const tk::decode::MessageInfo&, const tk::decode::SpotRecord& s) {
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
