#include "serve_http.h"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

#include "serve_json.h"
#include "serve_page.h"

namespace tkc::serve {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRowsEvery = std::chrono::milliseconds(100);
constexpr auto kStatusEvery = std::chrono::seconds(1);
// A request (its line and header fields; it has no body) and the time it
// may take to arrive: browsers send a few hundred bytes at once. (The HTTP
// library refuses a request line or a header line over 8 KiB itself.)
constexpr size_t kMaxRequestBytes = 16384;
constexpr auto kRequestTime = std::chrono::seconds(10);
// A client whose socket takes nothing for this long is dropped.
constexpr int kWriteTimeoutMs = 5000;
// Threads beyond the clients of the events, for the page's files and the
// JSON.
constexpr unsigned kSpareThreads = 8;

const char* const kEventsPath = "/events";
const char* const kSnapshotPath = "/snapshot.json";
const char* const kChartPath = "/history.json";

// Only its own scripts, styles and connections: a page elsewhere cannot
// frame it and it loads nothing from anywhere else.
const httplib::Headers kHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

void refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(fmt::format("{} {}\n", status, why), "text/plain; charset=utf-8");
}

bool isIPv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// Set on a connection's thread when its request did not fit
// kMaxRequestBytes.
thread_local bool tRequestTooLarge = false;

// A connection's socket as the HTTP library reads and writes it: the
// library reads header fields without a bound, so this stream gives it at
// most kMaxRequestBytes, within kRequestTime; a write waits at most
// kWriteTimeoutMs for room.
class RequestStream final : public httplib::Stream {
public:
    explicit RequestStream(int fd) : fd_(fd), deadline_(Clock::now() + kRequestTime) {}

    bool is_readable() const override {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return left.count() > 0 && wait(POLLIN, static_cast<int>(left.count()));
    }
    bool is_writable() const override { return wait(POLLOUT, kWriteTimeoutMs); }

    ssize_t read(char* to, size_t size) override {
        if (at_ == end_) {
            if (taken_ >= kMaxRequestBytes) {
                tRequestTooLarge = true;
                return -1;
            }
            if (!is_readable()) return -1;
            const ssize_t got =
                recv(fd_, buffer_, std::min(sizeof buffer_, kMaxRequestBytes - taken_), 0);
            if (got <= 0) return got;
            taken_ += static_cast<size_t>(got);
            at_ = 0;
            end_ = static_cast<size_t>(got);
        }
        const size_t n = std::min(size, end_ - at_);
        std::memcpy(to, buffer_ + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* from, size_t size) override {
        // The library writes the rest after a short write.
        if (!is_writable()) return -1;
        return send(fd_, from, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(getsockname, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    bool wait(short events, int ms) const {
        pollfd p{fd_, events, 0};
        int got;
        while ((got = poll(&p, 1, ms)) < 0 && errno == EINTR) {
        }
        return got > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }
    void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        char text[INET_ADDRSTRLEN] = {};
        if (get(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET &&
            inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) {
            ip = text;
            port = ntohs(a.sin_port);
        }
    }

    int fd_;
    Clock::time_point deadline_;
    size_t taken_ = 0, at_ = 0, end_ = 0;
    char buffer_[4096];
};

// The library's server with one request a connection, read through a
// RequestStream. The connections open are known, so that the end need not
// wait for a client that has stopped reading.
class BoundedServer final : public httplib::Server {
public:
    // Ends every connection open: their reads and writes fail at once.
    void cutConnections() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }

private:
    bool process_and_close_socket(socket_t fd) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_.insert(fd);
        }
        tRequestTooLarge = false;
        RequestStream stream(fd);
        bool closed = false;
        process_request(stream, true, closed, [](httplib::Request&) {});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_.erase(fd);
        }
        shutdown(fd, SHUT_RDWR);
        close(fd);
        return true;
    }

    std::mutex mutex_;
    std::set<int> open_;
};

// One client of the events: what it has been sent so far.
class EventClient {
public:
    EventClient(const Market& market, Stop& stop, std::string source, bool live,
                unsigned priceDivisor, const std::atomic<unsigned>& clients)
        : market_(market), stop_(stop), clients_(clients), divisor_(priceDivisor) {
        extra_.source = std::move(source);
        extra_.live = live;
    }

    // Sends what is due; false ends the stream.
    bool step(httplib::DataSink& sink) {
        std::string out;
        if (first_) {
            first_ = false;
            const Clock::time_point now = Clock::now();
            market_.changes(0, rows_, totals_);
            out = fmt::format(
                "event: snapshot\ndata: {{\"price_divisor\":{},\"status\":{},\"rows\":{}}}\n\n",
                divisor_, status(now), rowsJson(rows_));
            nextRows_ = now + kRowsEvery;
        } else {
            if (!stop_.waitUntil(nextRows_)) return false;
            const Clock::time_point now = Clock::now();
            // Never sooner than kRowsEvery after this look.
            nextRows_ = std::max(nextRows_, now) + kRowsEvery;
            market_.changes(totals_.change, rows_, totals_);
            if (!rows_.empty()) out = "event: rows\ndata: " + rowsJson(rows_) + "\n\n";
            if (now >= nextStatus_) out += "event: status\ndata: " + status(now) + "\n\n";
        }
        return out.empty() || sink.write(out.data(), out.size());
    }

private:
    std::string status(Clock::time_point now) {
        // Rates over the time since the last status.
        const double seconds = std::chrono::duration<double>(now - statusAt_).count();
        if (statusAt_ != Clock::time_point() && seconds > 0) {
            extra_.packetsPerSecond = static_cast<double>(totals_.packets - packetsAt_) / seconds;
            extra_.recordsPerSecond = static_cast<double>(totals_.records() - recordsAt_) / seconds;
        }
        statusAt_ = now;
        packetsAt_ = totals_.packets;
        recordsAt_ = totals_.records();
        nextStatus_ = now + kStatusEvery;
        extra_.clients = clients_;
        return statusJson(totals_, extra_);
    }

    const Market& market_;
    Stop& stop_;
    const std::atomic<unsigned>& clients_;
    unsigned divisor_;
    StatusExtra extra_;
    bool first_ = true;
    std::vector<Row> rows_;
    Totals totals_;
    Clock::time_point nextRows_, nextStatus_, statusAt_;
    uint64_t packetsAt_ = 0, recordsAt_ = 0;
};

}  // namespace

class PageServer::Impl {
public:
    Impl(const HttpOptions& o, const Market& market, std::string source, bool live, Stop& stop)
        : o_(o), market_(market), source_(std::move(source)), live_(live), stop_(stop) {
        for (size_t i = 0; i < kPageFileCount; ++i) paths_.insert(kPageFiles[i].path);
        paths_.insert({kEventsPath, kSnapshotPath, kChartPath});
        const unsigned threads = o.maxClients + kSpareThreads;
        server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        server_.set_address_family(AF_INET);
        server_.set_default_headers(kHeaders);
        server_.set_payload_max_length(0);
        server_.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                return screen(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                        : httplib::Server::HandlerResponse::Handled;
            });
        // The library's own refusals (a request it cannot read, a request
        // line too long, a body) get a line of text too.
        server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (tRequestTooLarge)
                refuse(res, 431, "request too large");
            else if (res.body.empty())
                refuse(res, res.status, "refused");
        });
        for (size_t i = 0; i < kPageFileCount; ++i) {
            const PageFile& f = kPageFiles[i];
            server_.Get(regexFor(f.path), [&f](const httplib::Request&, httplib::Response& res) {
                res.set_content(reinterpret_cast<const char*>(f.bytes), f.size, f.type);
            });
        }
        server_.Get(regexFor(kSnapshotPath),
                    [this](const httplib::Request&, httplib::Response& res) {
                        std::vector<Row> rows;
                        Totals totals;
                        market_.changes(0, rows, totals);
                        res.set_content(snapshotJson(rows, totals, extra()), "application/json");
                    });
        server_.Get(regexFor(kChartPath),
                    [this](const httplib::Request& req, httplib::Response& res) {
                        std::vector<Point> points;
                        if (!market_.history(req.get_param_value("key"), points))
                            return refuse(res, 404, "no such instrument");
                        res.set_content(chartJson(points), "application/json");
                    });
        server_.Get(regexFor(kEventsPath), [this](const httplib::Request& req,
                                                  httplib::Response& res) { events(req, res); });
    }

    bool bind(uint16_t& port, std::string& error) {
        errno = 0;
        if (o_.port == 0) {
            const int got = server_.bind_to_any_port(o_.address);
            if (got > 0) port = static_cast<uint16_t>(got);
        } else if (server_.bind_to_port(o_.address, o_.port)) {
            port = o_.port;
        }
        if (port == 0)
            error = fmt::format("cannot listen on {}:{}: {}", o_.address, o_.port,
                                errno ? std::strerror(errno) : "the address cannot be bound");
        port_ = port;
        return port != 0;
    }

    void run() { server_.listen_after_bind(); }
    uint64_t served() const { return served_; }
    void stop() {
        server_.stop();
        server_.cutConnections();
    }

private:
    static std::string regexFor(const std::string& path) {
        std::string pattern;
        for (char c : path) {
            if (std::strchr(".^$|()[]{}*+?\\", c)) pattern += '\\';
            pattern += c;
        }
        return pattern;
    }

    StatusExtra extra() const {
        StatusExtra e;
        e.source = source_;
        e.live = live_;
        e.clients = clients_;
        return e;
    }

    // True when the request may go on to its path's handler; else `res`
    // holds the refusal.
    bool screen(const httplib::Request& req, httplib::Response& res) const {
        if (req.method != "GET" && req.method != "HEAD") {
            refuse(res, 405, "only GET and HEAD");
            res.set_header("Allow", "GET, HEAD");
            return false;
        }
        if (!hostAllowed(req.get_header_value("Host"))) {
            // A page elsewhere whose name was made to point here (DNS
            // rebinding) names itself in Host: it must not read the feed.
            refuse(res, 403, "this server answers only to the address it listens on");
            return false;
        }
        if (!paths_.count(req.path)) {
            refuse(res, 404, "not found");
            return false;
        }
        return true;
    }

    // The address listened on or localhost, with the port listened on
    // (none for port 80); listening on every address, any IPv4 address.
    bool hostAllowed(const std::string& host) const {
        std::string name = host, port;
        if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
            name = host.substr(0, colon);
            port = host.substr(colon + 1);
        }
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (port.empty() ? port_ != 80 : port != std::to_string(port_)) return false;
        return name == o_.address || name == "localhost" ||
               (o_.address == "0.0.0.0" && isIPv4(name));
    }

    void events(const httplib::Request& req, httplib::Response& res) {
        if (req.method == "HEAD") {
            res.set_header("Content-Type", "text/event-stream");
            return;
        }
        unsigned n = clients_;
        do {
            if (n >= o_.maxClients) {
                res.set_header("Retry-After", "10");
                return refuse(res, 503, fmt::format("{} clients already: no room for more", n));
            }
        } while (!clients_.compare_exchange_weak(n, n + 1));
        ++served_;
        auto client = std::make_shared<EventClient>(market_, stop_, source_, live_, o_.priceDivisor,
                                                    clients_);
        res.set_content_provider(
            "text/event-stream",
            [client](size_t, httplib::DataSink& sink) { return client->step(sink); },
            [this](bool) { --clients_; });
    }

    HttpOptions o_;
    const Market& market_;
    std::string source_;
    bool live_;
    Stop& stop_;
    std::atomic<uint64_t> served_{0};
    std::atomic<unsigned> clients_{0};
    uint16_t port_ = 0;
    std::set<std::string> paths_;
    BoundedServer server_;
};

PageServer::PageServer(const HttpOptions& options, const Market& market, std::string source,
                       bool live, Stop& stop)
    : impl_(std::make_unique<Impl>(options, market, std::move(source), live, stop)) {}

PageServer::~PageServer() = default;

bool PageServer::bind(std::string& error) { return impl_->bind(port_, error); }

void PageServer::run() { impl_->run(); }

void PageServer::stop() { impl_->stop(); }

uint64_t PageServer::clientsServed() const { return impl_->served(); }

}  // namespace tkc::serve
