// What `tickora serve` answers to a request that arrived whole: the page's
// files, /snapshot.json, the charts, the refusals, and the head of the
// events' stream, each as a status line, header fields and a body. Bodies
// are never copied per client: the page's files are the tool's own bytes
// and a snapshot is built once for every client that asks for the same
// state. A Range field is not honoured: every answer is the whole
// resource, so no request makes an answer larger than what it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "serve/serve_json.h"
#include "serve/serve_market.h"
#include "serve/serve_request.h"

namespace tool::serve {

struct Reply {
    int status = 200;
    std::string type;                         // Content-Type
    std::string fields;                       // further header fields, each ending in CR LF
    std::shared_ptr<const std::string> owned; // the body when it was built for this answer
    std::string_view body;                    // the body's bytes (in `owned` or the tool's own)
    bool events = false;                      // /events: a stream of events follows
};

// Snapshots of different states kept at once for clients still being sent
// one; past it a new client gets the newest of them (a moment older).
constexpr size_t kSnapshotsAlive = 4;

class Site {
public:
    // `address`: the address listened on (dotted IPv4; 0.0.0.0 for every
    // address).
    Site(std::string address, const Market& market, StatusExtra base);

    // The port listened on, known after the bind.
    void setPort(uint16_t port) { port_ = port; }
    // Clients of the events now, for the status.
    void setClients(unsigned clients) { clients_ = clients; }

    Reply answer(const Request& request);
    static Reply refusal(int status, std::string_view why);

    // The status line and header fields of `reply`, up to the blank line.
    // The events' stream has no length: the end of the connection ends it.
    static std::string head(const Reply& reply);

    // The status strip's fields beside the market's counts.
    StatusExtra extra() const;

private:
    bool hostAllowed(const std::string& host) const;
    std::shared_ptr<const std::string> snapshot();

    std::string address_;
    const Market& market_;
    StatusExtra base_;
    uint16_t port_ = 0;
    unsigned clients_ = 0;
    // The newest snapshot, the counts it was built from, and every one
    // still held by a client.
    std::shared_ptr<const std::string> snapshot_;
    Totals snapshotTotals_;
    std::vector<std::weak_ptr<const std::string>> alive_;
};

}  // namespace tool::serve
