/*
 * Turns the market's rows, totals and charts into the JSON strings the page and scripts read. Page
 * rows and the status object are built as ordered nlohmann objects and dumped through text(), so
 * names that are not UTF-8 still give valid JSON. Charts and the row array are joined by hand.
 * /snapshot.json sorts the rows, writes its head object, and then splices in three arrays whose
 * elements come from the same RowWriter that decode uses, captured in memory.
 */
#include "serve/serve_json.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "rows.h"

namespace tool::serve {
namespace {

using Json = nlohmann::ordered_json;

// Names are bytes as sent: any that are not UTF-8 become U+FFFD.
std::string text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A token row takes the later of its two record times. A kind it has not seen yet counts as
// INT64_MIN, so it never wins the max.
int64_t rowTime(const Row& r) {
    if (r.spot) return r.price.time_us;
    return std::max(r.hasMbp ? r.mbp.time_us : INT64_MIN,
                    r.hasTicker ? r.ticker.time_us : INT64_MIN);
}

// Key and time come first, and ordered_json keeps that order in the output. A spot row stops after
// its name and price. A token row gets "mbp" and "ticker" objects only for the kinds it has
// received.
Json pageRow(const Row& r) {
    Json row{{"key", rowKey(r)}, {"time", rowTime(r)}};
    if (r.spot) {
        row["name"] = r.price.name;
        row["spot_price"] = r.price.price;
        return row;
    }
    row["token"] = r.token;
    if (r.hasMbp) {
        const tkd_mbp& m = r.mbp;
        Json depth = Json::array();
        // Each depth level becomes a three-element array [quantity, price, orders]. This matches
        // the layout the header documents for the page.
        for (const tkd_depth& d : m.depth) depth.push_back({d.quantity, d.price, d.orders});
        row["mbp"] = {{"ltp", m.ltp},
                      {"ltq", m.ltq},
                      {"volume", m.volume},
                      {"open", m.open},
                      {"high", m.high},
                      {"low", m.low},
                      {"close", m.close},
                      {"total_buy_qty", m.total_buy_quantity},
                      {"total_sell_qty", m.total_sell_quantity},
                      {"depth", depth}};
    }
    if (r.hasTicker) {
        const tkd_ticker& t = r.ticker;
        row["ticker"] = {
            {"fill_price", t.fill_price}, {"fill_volume", t.fill_volume}, {"oi", t.oi}};
    }
    return row;
}

std::string layoutName(int32_t layout) { return layout == TKD_LAYOUT_CM ? "CM" : "F&O"; }

// The records of one kind as `tickora decode --format json` writes them,
// joined into the elements of a JSON array.
template <typename Record, typename Write>
std::string decodeRows(const std::vector<const Record*>& records, int32_t layout, Write write) {
    // open_memstream grows the buffer as the writer writes. buffer and size can be read only after
    // fclose below.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (!out) throw std::bad_alloc();
    {
        // The writer lives in its own block, so it is destroyed before the stream is closed.
        RowWriter rows(RowFormat::Json, out);
        tkd_capture_status status{};
        status.layout = layout;
        rows.begin(status);
        // Each record is preceded by a packet carrying its packet number and time. The writer gets
        // the same context decode gives it.
        for (const Record* r : records) {
            tkd_packet p{};
            p.number = r->packet;
            p.time_us = r->time_us;
            rows.packet(p);
            write(rows, *r);
        }
    }
    std::fclose(out);
    std::string lines(buffer, size);
    std::free(buffer);
    // One object a line: the line ends become the separators.
    if (!lines.empty()) lines.pop_back();
    std::replace(lines.begin(), lines.end(), '\n', ',');
    return lines;
}

}  // namespace

std::string rowsJson(const std::vector<Row>& rows) {
    std::string out = "[";
    for (const Row& r : rows) {
        if (out.size() > 1) out += ',';
        out += text(pageRow(r));
    }
    return out + "]";
}

// Seconds since the last packet came, to a tenth; null before the first.
static Json idleSeconds(const Totals& t) {
    // Zero means the writer has not stamped a packet yet. lastPacket_us is taken from
    // steady_clock, the same clock read here.
    if (t.lastPacket_us == 0) return nullptr;
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // Integer division truncates to tenths before converting. For example, 1,234,567 µs gives 12,
    // which gives 1.2.
    return static_cast<double>((now - t.lastPacket_us) / 100000) / 10;
}

std::string statusJson(const Totals& t, const StatusExtra& extra) {
    return text(Json{{"source", extra.source},
                     {"live", extra.live},
                     {"layout", layoutName(t.layout)},
                     {"layout_picked", t.layoutPicked},
                     {"packets", t.packets},
                     {"records", t.records()},
                     {"mbp", t.mbp},
                     {"ticker", t.ticker},
                     {"spot", t.spot},
                     {"malformed", t.malformed},
                     {"dropped", t.dropped},
                     {"ended", t.ended},
                     {"instruments", t.instruments},
                     {"instrument_limit", t.instrumentLimit},
                     {"past_limit", t.pastLimit},
                     {"idle_s", idleSeconds(t)},
                     {"clients", extra.clients},
                     {"packets_per_s", extra.packetsPerSecond},
                     {"records_per_s", extra.recordsPerSecond}});
}

std::string chartJson(const std::vector<Point>& points) {
    std::string out = "[";
    for (const Point& p : points) {
        if (out.size() > 1) out += ',';
        out += '[' + std::to_string(p.time_us) + ',' + std::to_string(p.price) + ',' +
               std::to_string(p.quantity) + ']';
    }
    return out + "]";
}

std::string snapshotJson(const std::vector<Row>& rows, const Totals& t, const StatusExtra& extra) {
    std::vector<const Row*> tokens, spots;
    // Rows are split by kind. Token rows are then sorted by token number, and spot rows by name as
    // C strings.
    for (const Row& r : rows) (r.spot ? spots : tokens).push_back(&r);
    std::sort(tokens.begin(), tokens.end(),
              [](const Row* a, const Row* b) { return a->token < b->token; });
    std::sort(spots.begin(), spots.end(), [](const Row* a, const Row* b) {
        return std::string_view(a->price.name) < std::string_view(b->price.name);
    });
    std::vector<const tkd_mbp*> mbp;
    std::vector<const tkd_ticker*> ticker;
    std::vector<const tkd_spot*> spot;
    // A token row appears under "mbp", under "ticker" or under both, depending on which records it
    // has. Both lists keep the token order.
    for (const Row* r : tokens) {
        if (r->hasMbp) mbp.push_back(&r->mbp);
        if (r->hasTicker) ticker.push_back(&r->ticker);
    }
    for (const Row* r : spots) spot.push_back(&r->price);
    Json head{{"source", extra.source}, {"layout", layoutName(t.layout)}, {"packets", t.packets},
              {"records", t.records()}, {"malformed", t.malformed},       {"dropped", t.dropped}};
    std::string out = text(head);
    // The head is a complete object ending in '}'. Removing that brace lets the three arrays join
    // it as further members, and the last append closes it again.
    out.pop_back();  // the closing brace: the records follow
    out += ",\"mbp\":[" +
           decodeRows(mbp, t.layout, [](RowWriter& w, const tkd_mbp& r) { w.mbp(r); }) +
           "],\"ticker\":[" +
           decodeRows(ticker, t.layout, [](RowWriter& w, const tkd_ticker& r) { w.ticker(r); }) +
           "],\"spot\":[" +
           decodeRows(spot, t.layout, [](RowWriter& w, const tkd_spot& r) { w.spot(r); }) + "]}\n";
    return out;
}

}  // namespace tool::serve
