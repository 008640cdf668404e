#include "rows.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "core/digits.h"
#include "frame/console.h"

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

// CSV rows are laid out in place, as the library lays out its console
// lines: literal pieces copied whole, integers written by the digit writer.
template <size_t N>
char* literal(char* out, const char (&text)[N]) {
    return tk::console::copyShort(out, text, N - 1);
}

// Each value followed by a comma.
template <typename... Values>
char* fields(char* out, Values... values) {
    ((out = tk::digits::decimal(out, static_cast<int32_t>(values)), *out++ = ','), ...);
    return out;
}

// The longest prefix of a packet's rows: a packet number and a time of 20
// characters each, a point, six digits and two commas, rounded up.
constexpr size_t kMaxPrefix = 64;

// Room for the longest row of each kind: the packet's prefix, literal text,
// eleven characters and a comma for each integer, and the digit writer's
// room past the last.
constexpr size_t kRowRoom = 256 + tk::digits::kRoom;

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
    // "number,time,".
    char* out = tk::digits::decimal(prefix_, p.number);
    *out++ = ',';
    out = timeAt(out, p.time_us);
    *out++ = ',';
    prefixLength_ = static_cast<size_t>(out - prefix_);
}

void RowWriter::mbp(const tkd_mbp& r) {
    ++mbpRows;
    const tkd_depth& buy = r.depth[0];
    const tkd_depth& sell = r.depth[5];
    if (format_ == RowFormat::Csv) {
        char* out = literal(rowStart(), "mbp,");
        out = fields(out, r.token, r.ltp, r.ltq, r.volume, buy.price, buy.quantity, sell.price,
                     sell.quantity, r.open, r.high, r.low, r.close);
        rowEnd(literal(out, ",,,,,,,\n"));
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
        char* out = literal(fields(literal(rowStart(), "ticker,"), t.token), ",,,,,,,,,,,");
        out = fields(out, t.market_type, t.fill_price, t.fill_volume, t.oi);
        if (cm_) out = literal(out, ",,");
        else out = fields(out, t.day_hi_oi, t.day_lo_oi);
        rowEnd(literal(out, ",\n"));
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
        rowEnd(literal(rowStart(), "spot,,,,,,,,,,,,,,,,,,,"));
        csvText(buffer_, s.name);
        char* out = room();
        *out++ = ',';
        out = tk::digits::decimal(out, s.price);
        *out++ = '\n';
        rowEnd(out);
    } else {
        jsonLine(buffer_, Json{{"packet", packet_},
                               {"time", time_},
                               {"kind", "spot"},
                               {"name", s.name},
                               {"spot_price", s.price}});
    }
    wrote();
}

char* RowWriter::room() {
    const size_t at = buffer_.size();
    buffer_.resize(at + kRowRoom);
    return buffer_.data() + at;
}

char* RowWriter::rowStart() {
    // The prefix is at most two 20-digit numbers and their separators,
    // copied as one whole block without a call.
    static_assert(kMaxPrefix <= kRowRoom && kMaxPrefix + tk::digits::kRoom <= sizeof prefix_);
    char* out = room();
    std::memcpy(out, prefix_, kMaxPrefix);
    return out + prefixLength_;
}

void RowWriter::rowEnd(char* end) { buffer_.resize(static_cast<size_t>(end - buffer_.data())); }

void RowWriter::wrote() {
    if (buffer_.size() >= kFlushAt) flush();
}

bool RowWriter::flush() {
    const bool ok = std::fwrite(buffer_.data(), 1, buffer_.size(), out_) == buffer_.size();
    buffer_.clear();
    return ok && std::fflush(out_) == 0;
}

}  // namespace tkc
