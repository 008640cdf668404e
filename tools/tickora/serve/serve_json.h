// What `tickora serve` sends as JSON: the page's rows, status and charts,
// and /snapshot.json for scripts. Values are wire values: the page scales
// prices itself by the price divisor it is given.
#pragma once

#include <string>
#include <vector>

#include "serve/serve_market.h"

namespace tool::serve {

// What the status strip shows beside the market's counts.
struct StatusExtra {
    std::string source;  // "capture NAME" or "GROUP:PORT"
    bool live = false;
    unsigned clients = 0;
    double packetsPerSecond = 0, recordsPerSecond = 0;
};

// The rows as the page reads them: an array of objects with "key" (see
// rowKey) and "time" (microseconds since the epoch); a token row has
// "token" and, as it has them, "mbp" (the record with its ten depth entries
// as [quantity, price, orders]) and "ticker"; a spot row has "name" and
// "spot_price".
std::string rowsJson(const std::vector<Row>& rows);

// The status strip's object.
std::string statusJson(const Totals& totals, const StatusExtra& extra);

// A chart: [[time_us, price, quantity], ...].
std::string chartJson(const std::vector<Point>& points);

// /snapshot.json: the source, layout and counts, then under "mbp",
// "ticker" and "spot" the latest record of each token (by token) and each
// spot price (by name), each as `tickora decode --format json` writes it.
std::string snapshotJson(const std::vector<Row>& rows, const Totals& totals,
                         const StatusExtra& extra);

}  // namespace tool::serve
