/*
 * Keeps the latest state of every instrument, with a chart of its trades, for the HTTP side to
 * read. Entries sit in one array, found by token or spot name through index maps. They are also
 * chained from oldest to newest change by index links, and each change gets the next value of a
 * running counter. A Writer applies decoded records and totals. changes(), totals() and history()
 * copy data out under the mutex.
 */
#include "serve/serve_market.h"

#include <charconv>
#include <chrono>

namespace tool::serve {

// Points fall into stretches of stretch_us counted from the first point's time. With a stretch of
// 1000 µs and origin 0, times 1500 and 1900 share stretch 1. The later time and price replace the
// earlier ones, and the quantities add up.
void Market::Chart::add(int64_t time_us, int32_t price, int32_t quantity) {
    if (points.empty()) origin_us = time_us;
    auto stretchOf = [this](int64_t t) { return (t - origin_us) / stretch_us; };
    if (!points.empty() && stretchOf(points.back().time_us) == stretchOf(time_us)) {
        Point& last = points.back();
        last.time_us = time_us;
        last.price = price;
        last.quantity += quantity;
        return;
    }
    points.push_back({time_us, price, quantity});
    if (points.size() <= kMaxPoints) return;
    // Full: twice as long stretches, each point the last of its stretch.
    stretch_us *= 2;
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (kept > 0 && stretchOf(points[kept - 1].time_us) == stretchOf(points[i].time_us)) {
            const int32_t quantity = points[kept - 1].quantity + points[i].quantity;
            points[kept - 1] = points[i];
            points[kept - 1].quantity = quantity;
        } else {
            points[kept++] = points[i];
        }
    }
    points.resize(kept);
}

// The new entry starts with no links. touch() then puts it at the newest end.
Market::Entry& Market::added(bool spot) {
    ++totals_.instruments;
    Entry e{};
    e.row.spot = spot;
    e.older = e.newer = kNone;
    entries_.push_back(e);
    return entries_.back();
}

Market::Entry* Market::tokenEntry(int32_t token) {
    if (const auto at = tokens_.find(token); at != tokens_.end()) return &entries_[at->second];
    // Past the limit no entry is created and the caller counts the record in pastLimit.
    // Instruments already known keep updating.
    if (totals_.instruments >= totals_.instrumentLimit) return nullptr;
    tokens_.emplace(token, static_cast<uint32_t>(entries_.size()));
    Entry& e = added(false);
    e.row.token = token;
    return &e;
}

Market::Entry* Market::spotEntry(const char* name) {
    if (const auto at = spots_.find(name); at != spots_.end()) return &entries_[at->second];
    if (totals_.instruments >= totals_.instrumentLimit) return nullptr;
    spots_.emplace(name, static_cast<uint32_t>(entries_.size()));
    return &added(true);
}

// Every touched entry moves to the newest end with the highest change number. The chain therefore
// runs in rising change order, which lets changes() stop at its first entry that is not newer than
// `since`.
void Market::touch(Entry& e) {
    const uint32_t self = static_cast<uint32_t>(&e - entries_.data());
    e.row.changed = ++totals_.change;
    if (newest_ == self) return;
    // Out of its place (a new entry has none)...
    if (e.older != kNone) entries_[e.older].newer = e.newer;
    if (e.newer != kNone) entries_[e.newer].older = e.older;
    if (oldest_ == self) oldest_ = e.newer;
    // ...to the newest end.
    e.older = newest_;
    e.newer = kNone;
    if (newest_ != kNone) entries_[newest_].newer = self;
    newest_ = self;
    if (oldest_ == kNone) oldest_ = self;
}

// The idle clock is stamped only when this writer counted at least one packet.
Market::Writer::~Writer() {
    if (m_.totals_.packets == packetsBefore_) return;
    m_.totals_.lastPacket_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
}

void Market::Writer::packet(const tkd_packet& p) {
    ++m_.totals_.packets;
    if (p.malformed) ++m_.totals_.malformed;
}

void Market::Writer::mbp(const tkd_mbp& r) {
    ++m_.totals_.mbp;
    Entry* const found = m_.tokenEntry(r.token);
    if (!found) return void(++m_.totals_.pastLimit);
    Entry& e = *found;
    Row& row = e.row;
    // A trade moves the price or the day's volume; the quantity traded since
    // the last record is the volume's growth (the last trade's quantity when
    // there is no earlier record, or the volume started over).
    const bool traded = !row.hasMbp || r.ltp != row.mbp.ltp || r.volume != row.mbp.volume;
    // For example, if the volume goes from 500 to 700, the quantity is 200. If it falls to 100, it
    // has started over, so the quantity is ltq.
    const int32_t quantity =
        row.hasMbp && r.volume >= row.mbp.volume ? r.volume - row.mbp.volume : r.ltq;
    if (traded) e.chart.add(r.time_us, r.ltp, quantity);
    row.mbp = r;
    row.hasMbp = true;
    m_.touch(e);
}

void Market::Writer::ticker(const tkd_ticker& t) {
    ++m_.totals_.ticker;
    Entry* const found = m_.tokenEntry(t.token);
    if (!found) return void(++m_.totals_.pastLimit);
    Entry& e = *found;
    // The market-by-price volume counts the fills too: they chart only an
    // instrument that has no market-by-price records.
    if (!e.row.hasMbp) e.chart.add(t.time_us, t.fill_price, t.fill_volume);
    e.row.ticker = t;
    e.row.hasTicker = true;
    m_.touch(e);
}

void Market::Writer::spot(const tkd_spot& s) {
    ++m_.totals_.spot;
    Entry* const found = m_.spotEntry(s.name);
    if (!found) return void(++m_.totals_.pastLimit);
    Entry& e = *found;
    // Spot prices carry no quantity, so each point adds 0.
    e.chart.add(s.time_us, s.price, 0);
    e.row.price = s;
    m_.touch(e);
}

void Market::Writer::layout(int32_t layout, bool picked) {
    m_.totals_.layout = layout;
    m_.totals_.layoutPicked = picked;
}

// The drop count is stored as given, a running total rather than an increment.
void Market::Writer::dropped(uint64_t datagrams) { m_.totals_.dropped = datagrams; }

void Market::Writer::ended() { m_.totals_.ended = true; }

// Rows are collected newest first. Only those changed after `since` are included, and they are
// read together with the totals under one lock.
void Market::changes(uint64_t since, std::vector<Row>& rows, Totals& totals) const {
    rows.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = newest_; i != kNone && entries_[i].row.changed > since; i = entries_[i].older)
        rows.push_back(entries_[i].row);
    totals = totals_;
}

Totals Market::totals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totals_;
}

bool Market::history(const std::string& key, std::vector<Point>& points) const {
    points.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t index = kNone;
    // "s" or "t" alone is no key. A spot key is the whole rest of the string.
    if (key.size() > 1 && key[0] == 's') {
        const auto at = spots_.find(key.substr(1));
        if (at != spots_.end()) index = at->second;
    } else if (key.size() > 1 && key[0] == 't') {
        // Only a token as rowKey writes it: "t035" or "t35x" is no key.
        int32_t token = 0;
        const char* end = key.data() + key.size();
        const auto [stop, error] = std::from_chars(key.data() + 1, end, token);
        // The round trip through to_string rejects leading zeros, signs and trailing characters.
        // Only the form rowKey writes is accepted.
        if (error == std::errc() && stop == end && std::to_string(token) == key.substr(1)) {
            const auto at = tokens_.find(token);
            if (at != tokens_.end()) index = at->second;
        }
    }
    if (index == kNone) return false;
    points = entries_[index].chart.points;
    return true;
}

std::string rowKey(const Row& row) {
    return row.spot ? "s" + std::string(row.price.name) : "t" + std::to_string(row.token);
}

}  // namespace tool::serve
