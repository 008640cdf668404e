// The HTTP side of `tickora serve`: the page's files, the events that keep
// it up to date, /snapshot.json and the charts, on the address asked for,
// answering nothing else. One thread serves every connection from one poll
// loop, so a client that sends slowly, reads slowly or does nothing holds
// no thread: it holds a place among kMaxConnections and the memory of its
// request (at most kMaxRequestBytes) and of what it is being sent (shared
// with every other client sent the same). Each connection must send its
// request within kRequestTime of being accepted; when every place is
// taken, the oldest connection still sending its request gives up its
// place to the new one. Each client of the events gets the whole market
// when it connects, then at most every 100 ms the rows that changed since
// (each once, at its latest value) and every second the status; a client
// whose socket takes nothing for kWriteTimeout is dropped. Clients only
// read the market: none slows the feed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "serve/serve_market.h"

namespace tool::serve {

// Connections at once besides the clients of the events.
constexpr unsigned kMaxConnections = 512;
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr auto kWriteTimeout = std::chrono::seconds(5);

struct HttpOptions {
    std::string address = "127.0.0.1";  // IPv4, dotted
    uint16_t port = 8080;               // 0: any free port
    unsigned maxClients = 16;           // clients of the events at once
    unsigned priceDivisor = 100;        // the page divides prices by it
};

class PageServer {
public:
    PageServer(const HttpOptions& options, const Market& market, std::string source, bool live);
    ~PageServer();

    // Binds the listening socket; false, with a message in `error`, when it
    // cannot.
    bool bind(std::string& error);
    // The port it listens on (the one picked, for port 0).
    uint16_t port() const;
    // Serves until stop(); on its own thread. Every connection is closed
    // when it returns.
    void run();
    // Safe from any thread; run() returns at once.
    void stop();

    // Clients of the events that connected, in all.
    uint64_t clientsServed() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tool::serve
