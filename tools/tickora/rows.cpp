#include "rows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <nlohmann/json.hpp>

#include "wire/digits.h"
#include "trace/console.h"
#include "times.h"

namespace tool {
namespace {

constexpr size_t kFlushAt = 1 << 16;

// Rows are laid out in place, as the library lays out its console lines:
// literal pieces copied whole, integers written by the digit writer.
template <size_t N>
char* literal(char* out, const char (&text)[N]) {
    return tk::digits::copyShort(out, text, N - 1);
}

// The longest prefix of a packet's rows: the JSON one, with a packet number
// of 20 digits and a time of at most 32 characters (the longest ISO text
// quoted, or a number), its keys and punctuation, rounded up.
constexpr size_t kMaxPrefix = 128;

// Room for the longest row: the prefix, then at most 32 fields (the depth
// levels included), each at most 48 bytes of key, punctuation and value
// (a spot name quoted and escaped within its own 160), and the digit
// writer's room past the last.
constexpr size_t kRowRoom = kMaxPrefix + 32 * 48 + 160 + tk::digits::kRoom;

// A spot name as CSV: quoted, with its quotes doubled, when it holds a
// separator, a quote or a line end.
char* csvText(char* out, const char* text) {
    const size_t n = std::strlen(text);
    if (!std::strpbrk(text, ",\"\r\n")) return static_cast<char*>(std::memcpy(out, text, n)) + n;
    *out++ = '"';
    for (const char* c = text; *c; ++c) {
        if (*c == '"') *out++ = '"';
        *out++ = *c;
    }
    *out++ = '"';
    return out;
}

// A spot name as a JSON string, byte for byte as nlohmann-json writes it:
// printable ASCII as it is, anything else through the library itself
// (names are bytes as sent: any that are not UTF-8 become U+FFFD).
char* jsonText(char* out, const char* text) {
    const size_t n = std::strlen(text);
    const bool plain = std::all_of(text, text + n, [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        *out++ = '"';
        std::memcpy(out, text, n);
        out += n;
        *out++ = '"';
        return out;
    }
    const std::string quoted = nlohmann::ordered_json(text).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return static_cast<char*>(std::memcpy(out, quoted.data(), quoted.size())) + quoted.size();
}

// A packet's time as ISO 8601 UTC text to the microsecond.
char* isoTime(char* out, int64_t us) {
    const int64_t remainder = us % 1000000;
    const time_t seconds = static_cast<time_t>(us / 1000000 - (remainder < 0 ? 1 : 0));
    std::tm t{};
    if (!gmtime_r(&seconds, &t)) return timeAt(out, us);  // beyond any calendar
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.",
                                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                t.tm_sec);
    out = static_cast<char*>(std::memcpy(out, text, static_cast<size_t>(n))) + n;
    const int64_t micros = remainder < 0 ? remainder + 1000000 : remainder;
    out = tk::digits::six(out, static_cast<uint32_t>(micros));
    *out++ = 'Z';
    return out;
}

// The fields of one row, laid out at `out`. A CSV field is its value and a
// comma; columns of other kinds are gaps of commas; the row ends by taking
// back the last comma. A JSON field is its key and value behind a comma;
// gaps are nothing; the row ends by closing its object.
struct CsvFields {
    char* out;
    const PriceText& price;

    template <size_t N>
    void kind(const char (&name)[N]) {
        out = literal(out, name);
        *out++ = ',';
    }
    void integer(std::string_view, int64_t v) {
        out = tk::digits::decimal(out, v);
        *out++ = ',';
    }
    void money(std::string_view, int32_t v) {
        out = price.at(out, v);
        *out++ = ',';
    }
    void text(std::string_view, const char* v) {
        out = csvText(out, v);
        *out++ = ',';
    }
    template <size_t N>
    void gap(const char (&commas)[N]) {
        out = literal(out, commas);
    }
    char* end() {
        out[-1] = '\n';
        return out;
    }
};

struct JsonFields {
    char* out;
    const PriceText& price;

    template <size_t N>
    void kind(const char (&name)[N]) {
        out = literal(out, name);
        *out++ = '"';
    }
    void key(std::string_view name) {
        out = literal(out, ",\"");
        out = tk::digits::copyShort(out, name.data(), name.size());
        out = literal(out, "\":");
    }
    void integer(std::string_view name, int64_t v) {
        key(name);
        out = tk::digits::decimal(out, v);
    }
    void money(std::string_view name, int32_t v) {
        key(name);
        out = price.at(out, v);
    }
    void text(std::string_view name, const char* v) {
        key(name);
        out = jsonText(out, v);
    }
    template <size_t N>
    void gap(const char (&)[N]) {}
    char* end() { return literal(out, "}\n"); }
};

// The fields of each kind, in the columns' order, for either layout.
template <typename Fields>
void mbpFields(Fields& f, const tkd_mbp& r) {
    const tkd_depth& buy = r.depth[0];
    const tkd_depth& sell = r.depth[5];
    f.integer("token", r.token);
    f.money("ltp", r.ltp);
    f.integer("ltq", r.ltq);
    f.integer("volume", r.volume);
    f.money("buy_price", buy.price);
    f.integer("buy_qty", buy.quantity);
    f.money("sell_price", sell.price);
    f.integer("sell_qty", sell.quantity);
    f.money("open", r.open);
    f.money("high", r.high);
    f.money("low", r.low);
    f.money("close", r.close);
}

template <typename Fields>
void depthFields(Fields& f, const tkd_mbp& r) {
    static constexpr std::string_view kPrices[10] = {
        "buy1_price",  "buy2_price",  "buy3_price",  "buy4_price",  "buy5_price",
        "sell1_price", "sell2_price", "sell3_price", "sell4_price", "sell5_price"};
    static constexpr std::string_view kQuantities[10] = {
        "buy1_qty",  "buy2_qty",  "buy3_qty",  "buy4_qty",  "buy5_qty",
        "sell1_qty", "sell2_qty", "sell3_qty", "sell4_qty", "sell5_qty"};
    for (int level = 0; level < 10; ++level) {
        f.money(kPrices[level], r.depth[level].price);
        f.integer(kQuantities[level], r.depth[level].quantity);
    }
}

template <typename Fields>
void tickerFields(Fields& f, const tkd_ticker& t, bool cm) {
    f.integer("token", t.token);
    f.gap(",,,,,,,,,,,");  // ltp to close
    f.integer("market_type", t.market_type);
    f.money("fill_price", t.fill_price);
    f.integer("fill_volume", t.fill_volume);
    f.integer("oi", t.oi);
    if (cm) {
        f.gap(",,");
    } else {
        f.integer("day_hi_oi", t.day_hi_oi);
        f.integer("day_lo_oi", t.day_lo_oi);
    }
}

template <typename Fields>
void spotFields(Fields& f, const tkd_spot& s) {
    f.gap(",,,,,,,,,,,,,,,,,,");  // token to day_lo_oi
    f.text("name", s.name);
    f.money("spot_price", s.price);
}

constexpr char kDepthGap[] = ",,,,,,,,,,,,,,,,,,,,";  // the depth levels of other rows

}  // namespace

PriceText::PriceText(uint32_t divisor) : divisor_(divisor ? divisor : 1), decimals_(-1) {
    // Powers of ten up to 10^8: their remainders are written as eight
    // digits, of which the last `decimals_` are kept.
    uint32_t p = 1;
    for (int d = 0; d <= 8; ++d, p *= 10)
        if (divisor_ == p) decimals_ = d;
}

char* PriceText::at(char* out, int32_t price) const {
    if (divisor_ == 1) return tk::digits::decimal(out, price);
    return divided(out, price);
}

char* PriceText::divided(char* out, int32_t price) const {
    if (decimals_ < 0) return fmt::format_to(out, "{}", static_cast<double>(price) / divisor_);
    *out = '-';
    out += price < 0;
    const uint32_t wire = static_cast<uint32_t>(price);
    const uint32_t magnitude = price < 0 ? 0u - wire : wire;
    out = tk::digits::decimal(out, magnitude / divisor_);
    *out++ = '.';
    char digits[8];
    tk::digits::eight(digits, magnitude % divisor_);
    std::memcpy(out, digits + 8 - decimals_, static_cast<size_t>(decimals_));
    return out + decimals_;
}

namespace {
RowOptions inFormat(RowFormat format) {
    RowOptions o;
    o.format = format;
    return o;
}
}  // namespace

RowWriter::RowWriter(RowFormat format, FILE* out) : RowWriter(inFormat(format), out) {}

RowWriter::RowWriter(const RowOptions& options, FILE* out)
    : options_(options), price_(options.priceDivisor), out_(out) {
    std::sort(options_.tokens.begin(), options_.tokens.end());
}

RowWriter::~RowWriter() { flush(); }

void RowWriter::begin(const tkd_capture_status& status) {
    cm_ = status.layout == TKD_LAYOUT_CM;
    if (options_.format != RowFormat::Csv) return;
    static constexpr char kHeader[] =
        "packet,time,kind,token,ltp,ltq,volume,buy_price,buy_qty,sell_price,sell_qty,open,high,"
        "low,close,market_type,fill_price,fill_volume,oi,day_hi_oi,day_lo_oi,name,spot_price";
    static constexpr char kDepthHeader[] =
        ",buy1_price,buy1_qty,buy2_price,buy2_qty,buy3_price,buy3_qty,buy4_price,buy4_qty,"
        "buy5_price,buy5_qty,sell1_price,sell1_qty,sell2_price,sell2_qty,sell3_price,sell3_qty,"
        "sell4_price,sell4_qty,sell5_price,sell5_qty";
    buffer_.append(kHeader, kHeader + sizeof kHeader - 1);
    if (options_.depth) buffer_.append(kDepthHeader, kDepthHeader + sizeof kDepthHeader - 1);
    buffer_.push_back('\n');
}

void RowWriter::packet(const tkd_packet& p) {
    char* out = prefix_;
    if (options_.format == RowFormat::Csv) {
        // "number,time,".
        out = tk::digits::decimal(out, p.number);
        *out++ = ',';
        out = options_.isoTime ? isoTime(out, p.time_us) : timeAt(out, p.time_us);
        *out++ = ',';
    } else {
        // {"packet":number,"time":time,"kind":"
        out = literal(out, "{\"packet\":");
        out = tk::digits::decimal(out, p.number);
        out = literal(out, ",\"time\":");
        if (options_.isoTime) {
            *out++ = '"';
            out = isoTime(out, p.time_us);
            *out++ = '"';
        } else {
            // Seconds as a double, written as nlohmann-json writes one: the
            // shortest text that reads back as it, as JSON rows always had.
            char number[64];
            const char* end = nlohmann::detail::to_chars(number, number + sizeof number,
                                                         static_cast<double>(p.time_us) / 1e6);
            out = static_cast<char*>(std::memcpy(out, number, static_cast<size_t>(end - number))) +
                  (end - number);
        }
        out = literal(out, ",\"kind\":\"");
    }
    prefixLength_ = static_cast<size_t>(out - prefix_);
}

bool RowWriter::kept(unsigned kind, int32_t token) const {
    if (!(options_.kinds & kind)) return false;
    return options_.tokens.empty() ||
           std::binary_search(options_.tokens.begin(), options_.tokens.end(), token);
}

bool RowWriter::keptSpot() const { return (options_.kinds & kSpotRows) && options_.tokens.empty(); }

void RowWriter::mbp(const tkd_mbp& r) {
    ++mbpRows;
    if (!kept(kMbpRows, r.token)) return;
    if (options_.format == RowFormat::Csv) {
        CsvFields f{rowStart(), price_};
        f.kind("mbp");
        mbpFields(f, r);
        f.gap(",,,,,,,,");  // market_type to spot_price
        if (options_.depth) depthFields(f, r);
        rowEnd(f.end());
    } else {
        JsonFields f{rowStart(), price_};
        f.kind("mbp");
        mbpFields(f, r);
        if (options_.depth) depthFields(f, r);
        rowEnd(f.end());
    }
}

void RowWriter::ticker(const tkd_ticker& t) {
    ++tickerRows;
    if (!kept(kTickerRows, t.token)) return;
    if (options_.format == RowFormat::Csv) {
        CsvFields f{rowStart(), price_};
        f.kind("ticker");
        tickerFields(f, t, cm_);
        f.gap(",,");  // name, spot_price
        if (options_.depth) f.gap(kDepthGap);
        rowEnd(f.end());
    } else {
        JsonFields f{rowStart(), price_};
        f.kind("ticker");
        tickerFields(f, t, cm_);
        rowEnd(f.end());
    }
}

void RowWriter::spot(const tkd_spot& s) {
    ++spotRows;
    if (!keptSpot()) return;
    if (options_.format == RowFormat::Csv) {
        CsvFields f{rowStart(), price_};
        f.kind("spot");
        spotFields(f, s);
        if (options_.depth) f.gap(kDepthGap);
        rowEnd(f.end());
    } else {
        JsonFields f{rowStart(), price_};
        f.kind("spot");
        spotFields(f, s);
        rowEnd(f.end());
    }
}

char* RowWriter::rowStart() {
    // The prefix is copied as one whole block without a call.
    static_assert(kMaxPrefix <= sizeof prefix_ && kMaxPrefix < kRowRoom);
    const size_t at = buffer_.size();
    buffer_.resize(at + kRowRoom);
    char* out = buffer_.data() + at;
    std::memcpy(out, prefix_, kMaxPrefix);
    return out + prefixLength_;
}

void RowWriter::rowEnd(char* end) {
    buffer_.resize(static_cast<size_t>(end - buffer_.data()));
    ++rowsWritten;
    if (buffer_.size() >= kFlushAt) flush();
}

bool RowWriter::flush() {
    if (error_ == 0 && buffer_.size() > 0) {
        errno = 0;
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size() ||
            std::fflush(out_) != 0)
            error_ = errno ? errno : EIO;
    }
    buffer_.clear();
    return error_ == 0;
}

}  // namespace tool
