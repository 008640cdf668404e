// The HTTP side of `tickora serve`: the page's files, the events that keep
// it up to date, /snapshot.json and the charts, on the address asked for,
// answering nothing else. Each client of the events gets the whole market
// when it connects, then at most every 100 ms the rows that changed since
// (each once, at its latest value) and every second the status; a client
// that stops reading is dropped when its socket has been full for the
// write timeout. Clients only read the market: none slows the feed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serve_feed.h"
#include "serve_market.h"

namespace tkc::serve {

struct HttpOptions {
    std::string address = "127.0.0.1";  // IPv4, dotted
    uint16_t port = 8080;               // 0: any free port
    unsigned maxClients = 16;           // clients of the events at once
    unsigned priceDivisor = 100;        // the page divides prices by it
};

class PageServer {
public:
    PageServer(const HttpOptions& options, const Market& market, std::string source, bool live,
               Stop& stop);
    ~PageServer();

    // Binds the listening socket; false, with a message in `error`, when it
    // cannot.
    bool bind(std::string& error);
    // The port it listens on (the one picked, for port 0).
    uint16_t port() const { return port_; }
    // Serves until stop(); on its own thread.
    void run();
    void stop();

    // Clients of the events that connected, in all.
    uint64_t clientsServed() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

}  // namespace tkc::serve
