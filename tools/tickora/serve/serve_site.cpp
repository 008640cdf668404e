/*
 * Turns a request whose head has arrived into a Reply, and formats that reply's head. answer
 * screens the method, a repeated Host, and the Host against the address and port, then matches the
 * path. The path can name a page file, the snapshot, a chart or the events stream. Snapshots are
 * shared JSON strings, rebuilt only when the counts change and fewer than kSnapshotsAlive are
 * held. setPort must come before answer, since hostAllowed compares against port_, which starts at
 * 0.
 */
#include "serve/serve_site.h"

#include <arpa/inet.h>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "serve/serve_page.h"

namespace tool::serve {
namespace {

// Only its own scripts, styles and connections: a page elsewhere cannot
// frame it and it loads nothing from anywhere else.
constexpr std::string_view kSecurityFields =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

// Unlisted statuses still get a reason phrase, so head always writes a full status line.
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

bool isIPv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// The counts a snapshot depends on, compared as one tuple.
auto key(const Totals& t) {
    return std::tie(t.change, t.packets, t.malformed, t.dropped, t.ended, t.layout,
                    t.pastLimit);
}

}  // namespace

Site::Site(std::string address, const Market& market, StatusExtra base)
    : address_(std::move(address)), market_(market), base_(std::move(base)) {}

// `body` views the string in `owned`; a copied Reply shares that string, so the view stays valid.
Reply Site::refusal(int status, std::string_view why) {
    Reply r;
    r.status = status;
    r.type = "text/plain; charset=utf-8";
    r.owned = std::make_shared<const std::string>(fmt::format("{} {}\n", status, why));
    r.body = *r.owned;
    return r;
}

std::string Site::head(const Reply& r) {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n", r.status,
                                  reason(r.status), r.type);
    // An events stream has no length: the close announced by the Connection field ends it.
    if (!r.events) out += fmt::format("Content-Length: {}\r\n", r.body.size());
    out += kSecurityFields;
    out += r.fields;
    out += "Connection: close\r\n\r\n";
    return out;
}

StatusExtra Site::extra() const {
    StatusExtra e = base_;
    e.clients = clients_;
    return e;
}

Reply Site::answer(const Request& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        Reply r = refusal(405, "only GET and HEAD");
        r.fields = "Allow: GET, HEAD\r\n";
        return r;
    }
    if (request.hosts > 1) return refusal(400, "more than one Host field");
    // A page elsewhere whose name was made to point here (DNS rebinding)
    // names itself in Host: it must not read the feed.
    if (!hostAllowed(request.host))
        return refusal(403, "this server answers only to the address it listens on");
    Reply r;
    // A page file's body views the tool's own bytes and returns before `owned`, still null, is
    // read.
    for (size_t i = 0; i < kPageFileCount; ++i) {
        const PageFile& f = kPageFiles[i];
        if (request.path != f.path) continue;
        r.type = f.type;
        r.body = std::string_view(reinterpret_cast<const char*>(f.bytes), f.size);
        return r;
    }
    if (request.path == "/snapshot.json") {
        r.type = "application/json";
        r.owned = snapshot();
    } else if (request.path == "/history.json") {
        std::vector<Point> points;
        // A missing key reaches history as an empty string; false becomes 404.
        if (!market_.history(queryValue(request.query, "key"), points))
            return refusal(404, "no such instrument");
        r.type = "application/json";
        r.owned = std::make_shared<const std::string>(chartJson(points));
    } else if (request.path == "/events") {
        r.type = "text/event-stream";
        // Only the head is answered here; body stays empty.
        r.events = true;
        return r;
    } else {
        return refusal(404, "not found");
    }
    r.body = *r.owned;
    return r;
}

std::shared_ptr<const std::string> Site::snapshot() {
    const Totals now = market_.totals();
    if (snapshot_ && key(now) == key(snapshotTotals_)) return snapshot_;
    // Forgets snapshots no client holds any more.
    alive_.erase(std::remove_if(alive_.begin(), alive_.end(),
                                [](const auto& w) { return w.expired(); }),
                 alive_.end());
    // Clients that read slowly hold their snapshots: their number, not the
    // pace of the feed, bounds the memory they take.
    if (snapshot_ && alive_.size() >= kSnapshotsAlive) return snapshot_;
    std::vector<Row> rows;
    // The counts read here, possibly newer than `now`, are what the next call compares against.
    market_.changes(0, rows, snapshotTotals_);
    snapshot_ = std::make_shared<const std::string>(snapshotJson(rows, snapshotTotals_, extra()));
    alive_.push_back(snapshot_);
    return snapshot_;
}

// The address listened on or localhost, with the port listened on (none
// for port 80); listening on every address, any IPv4 address.
bool Site::hostAllowed(const std::string& host) const {
    std::string name = host, port;
    if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    }
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (port.empty() ? port_ != 80 : port != std::to_string(port_)) return false;
    return name == address_ || name == "localhost" || (address_ == "0.0.0.0" && isIPv4(name));
}

}  // namespace tool::serve
