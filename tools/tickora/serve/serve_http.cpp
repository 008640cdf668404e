/*
 * Serves the page over HTTP on one thread with a poll loop over a nonblocking listening socket, a
 * self-pipe that stop writes to from another thread, and a list of connections. Each connection
 * moves from request to reply to linger, or from request to events. A complete request head is
 * answered by Site; an events reply turns the connection into a server-sent event stream. Its
 * EventClient asks the market for changed rows every 100 ms and adds a status every second. Other
 * connections count against kMaxConnections, event streams against maxClients, and tick enforces
 * each state's deadline; bind must succeed before run.
 */
#include "serve/serve_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <vector>

#include "serve/serve_json.h"
#include "serve/serve_request.h"
#include "serve/serve_site.h"

namespace tool::serve {
namespace {

using Clock = std::chrono::steady_clock;

// Also the longest poll wait, and the pause for a listening socket that ran out of descriptors.
constexpr auto kRowsEvery = std::chrono::milliseconds(100);
constexpr auto kStatusEvery = std::chrono::seconds(1);
// A reply (not the events) must be taken whole within this, however slowly
// it is read.
constexpr auto kReplyTime = std::chrono::seconds(30);
// After its answer a connection is read to its end for this long at most,
// so that a request's unread rest does not turn the close into a reset
// that loses the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
// Connections taken from the listening socket in one round of the loop.
constexpr int kAcceptsPerRound = 64;

// Bytes to send, kept alive by their owner (none for the tool's own bytes).
struct Piece {
    // Null when the bytes are the tool's own; otherwise it keeps alive the string that `bytes`
    // points into while the piece is queued.
    std::shared_ptr<const std::string> owner;
    std::string_view bytes;
};

// The view is taken from the shared string after the move, so it stays valid however the Piece is
// copied.
Piece owned(std::string text) {
    auto owner = std::make_shared<const std::string>(std::move(text));
    return {owner, *owner};
}

// One client of the events: what it has been sent so far.
class EventClient {
public:
    EventClient(const Market& market, unsigned priceDivisor)
        : market_(market), divisor_(priceDivisor) {}

    // The events due at `now` (empty when none).
    std::string step(Clock::time_point now, const StatusExtra& extra) {
        // The first call sends every row by asking for changes since 0. Later calls ask from
        // totals_.change, where the previous call left off.
        std::string out;
        if (first_) {
            first_ = false;
            market_.changes(0, rows_, totals_);
            out = fmt::format(
                "event: snapshot\ndata: {{\"price_divisor\":{},\"status\":{},\"rows\":{}}}\n\n",
                divisor_, status(now, extra), rowsJson(rows_));
            nextRows_ = now + kRowsEvery;
            return out;
        }
        if (now < nextRows_) return out;
        // Never sooner than kRowsEvery after this look.
        nextRows_ = std::max(nextRows_, now) + kRowsEvery;
        market_.changes(totals_.change, rows_, totals_);
        // A rows event goes out only when something changed; the status event follows its own
        // one-second clock, and both may go out in one string.
        if (!rows_.empty()) out = "event: rows\ndata: " + rowsJson(rows_) + "\n\n";
        if (now >= nextStatus_) out += "event: status\ndata: " + status(now, extra) + "\n\n";
        return out;
    }

private:
    // `extra` is a copy, so the rates filled in here do not reach the site's own. The first status
    // has no rates because statusAt_ is unset; later, for example, 5000 more packets over 0.5 s
    // give 10000 per second.
    std::string status(Clock::time_point now, StatusExtra extra) {
        // Rates over the time since the last status.
        const double seconds = std::chrono::duration<double>(now - statusAt_).count();
        if (statusAt_ != Clock::time_point() && seconds > 0) {
            extra.packetsPerSecond = static_cast<double>(totals_.packets - packetsAt_) / seconds;
            extra.recordsPerSecond = static_cast<double>(totals_.records() - recordsAt_) / seconds;
        }
        statusAt_ = now;
        packetsAt_ = totals_.packets;
        recordsAt_ = totals_.records();
        nextStatus_ = now + kStatusEvery;
        return statusJson(totals_, extra);
    }

    const Market& market_;
    unsigned divisor_;
    bool first_ = true;
    std::vector<Row> rows_;
    Totals totals_;
    Clock::time_point nextRows_, nextStatus_, statusAt_;
    uint64_t packetsAt_ = 0, recordsAt_ = 0;
};

// request: the head is being read; reply: an answer is queued; linger: the answer is sent and the
// write side shut, reading until the client closes; events: a server-sent event stream.
struct Connection {
    enum class State { request, reply, events, linger };

    int fd = -1;
    State state = State::request;
    Clock::time_point accepted, deadline, progress;
    std::string request;  // the head so far
    std::deque<Piece> out;
    // When out is empty nothing is left to send, and the socket is polled for input.
    size_t sent = 0;  // of out.front()
    std::unique_ptr<EventClient> events;

    bool sending() const { return !out.empty(); }
};

}  // namespace

class PageServer::Impl {
public:
    Impl(const HttpOptions& o, const Market& market, std::string source, bool live)
        : o_(o), market_(market), site_(o.address, market, base(std::move(source), live)) {}

    // Closes whatever run left open, then the listener and both ends of the pipe.
    ~Impl() {
        for (Connection& c : connections_) close(c.fd);
        if (listener_ >= 0) close(listener_);
        if (wake_[0] >= 0) close(wake_[0]);
        if (wake_[1] >= 0) close(wake_[1]);
    }

    // The pipe's ends are nonblocking, so stop never blocks on them. With port 0 the kernel picks
    // a free port; getsockname reads it back, and it is handed to the site and to port().
    bool bind(std::string& error) {
        if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
            error = fmt::format("cannot make a pipe: {}", std::strerror(errno));
            return false;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(o_.port);
        inet_pton(AF_INET, o_.address.c_str(), &a.sin_addr);
        const int one = 1;
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener_ < 0 ||
            setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, SOMAXCONN) != 0) {
            error = fmt::format("cannot listen on {}:{}: {}", o_.address, o_.port,
                                std::strerror(errno));
            return false;
        }
        socklen_t length = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        site_.setPort(port_);
        return true;
    }

    uint16_t port() const { return port_; }
    uint64_t served() const { return served_; }

    // Called from another thread while run waits in poll: the byte on the pipe wakes the loop, and
    // stopping_ makes it leave. The pipe is never read, so a failing write only means a byte is
    // already there.
    void stop() {
        stopping_ = true;
        const char byte = 1;
        if (write(wake_[1], &byte, 1) < 0) {
            // Full: a wake is already pending.
        }
    }

    // Each round rebuilds the poll set: slot 0 is the pipe, slot 1 the listener, then one slot per
    // connection in list order, matched through `of` at index i - 2. While resting, the listener
    // keeps its slot with no events, so the indexes hold.
    void run() {
        std::vector<pollfd> polled;
        std::vector<Connection*> of;
        while (!stopping_) {
            polled.clear();
            of.clear();
            polled.push_back({wake_[0], POLLIN, 0});
            // Out of descriptors, the listening socket rests a moment
            // rather than wake the loop again at once.
            const bool resting = Clock::now() < acceptAgain_;
            polled.push_back({listener_, static_cast<short>(resting ? 0 : POLLIN), 0});
            for (Connection& c : connections_) {
                polled.push_back({c.fd, static_cast<short>(c.sending() ? POLLOUT : POLLIN), 0});
                of.push_back(&c);
            }
            const int got = poll(polled.data(), polled.size(), waitMs());
            if (got < 0 && errno != EINTR) break;
            if (stopping_) break;
            const Clock::time_point now = Clock::now();
            // New connections are appended to the std::list during the round, which leaves the
            // pointers in `of` valid. Closed ones are only marked (fd -1) and are removed after
            // tick.
            if (got > 0 && (polled[1].revents & POLLIN)) accept(now);
            for (size_t i = 2; i < polled.size(); ++i)
                if (polled[i].revents) serve(*of[i - 2], polled[i].revents, now);
            tick(now);
            connections_.remove_if([](const Connection& c) { return c.fd < 0; });
        }
        for (Connection& c : connections_) close(c.fd);
        connections_.clear();
        clients_ = places_ = 0;
    }

private:
    static StatusExtra base(std::string source, bool live) {
        StatusExtra e;
        e.source = std::move(source);
        e.live = live;
        return e;
    }

    // Until the next events are due or the nearest deadline, at most 100 ms.
    int waitMs() const {
        const Clock::time_point now = Clock::now();
        Clock::time_point until = now + kRowsEvery;
        for (const Connection& c : connections_) until = std::min(until, c.deadline);
        return static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1));
    }

    // Takes at most kAcceptsPerRound connections. When out of descriptors, it frees one by closing
    // the oldest connection still waiting for its request, and rests the listener for kRowsEvery.
    // When kMaxConnections places are taken and none is waiting for a request, the new connection
    // is closed at once.
    void accept(Clock::time_point now) {
        for (int n = 0; n < kAcceptsPerRound; ++n) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) {
                    evictOldestRequest();
                    acceptAgain_ = now + kRowsEvery;
                }
                return;  // none left, or out of descriptors: the next round
            }
            if (places_ >= kMaxConnections && !evictOldestRequest()) {
                close(fd);
                continue;
            }
            Connection c;
            c.fd = fd;
            c.accepted = c.progress = now;
            c.deadline = now + kRequestTime;
            connections_.push_back(std::move(c));
            ++places_;
        }
    }

    // Closes the connection that has waited longest for its request; false
    // when none is waiting for one.
    bool evictOldestRequest() {
        Connection* oldest = nullptr;
        for (Connection& c : connections_)
            if (c.fd >= 0 && c.state == Connection::State::request &&
                (!oldest || c.accepted < oldest->accepted))
                oldest = &c;
        if (!oldest) return false;
        drop(*oldest);
        return true;
    }

    // Undoes the count the connection is in: clients_ for event streams, places_ otherwise. A
    // second call does nothing because fd is already -1, and the loop removes the entry after the
    // round.
    void drop(Connection& c) {
        if (c.fd < 0) return;
        if (c.state == Connection::State::events)
            --clients_;
        else
            --places_;
        close(c.fd);
        c.fd = -1;
        c.out.clear();
        c.events.reset();
    }

    // Queued bytes come first: such a connection was polled for output only, so nothing is read
    // from it until its queue empties. A reply with nothing queued waits only for an error or a
    // hang-up.
    void serve(Connection& c, short revents, Clock::time_point now) {
        if (c.fd < 0) return;
        if (c.sending()) {
            if (revents & (POLLOUT | POLLERR | POLLHUP)) send(c, now);
            return;
        }
        switch (c.state) {
            case Connection::State::request: readRequest(c, now); break;
            case Connection::State::linger:
            case Connection::State::events: readToEnd(c); break;
            case Connection::State::reply:
                if (revents & (POLLERR | POLLHUP)) drop(c);
                break;
        }
    }

    void readRequest(Connection& c, Clock::time_point now) {
        char buffer[4096];
        const size_t room = std::min(sizeof buffer, kMaxRequestBytes - c.request.size());
        const ssize_t got = recv(c.fd, buffer, room, 0);
        // 0 means the client closed, and any error but EAGAIN or EINTR also drops it; those two
        // wait for the next round.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return drop(c);
        if (got < 0) return;
        c.request.append(buffer, static_cast<size_t>(got));
        Request request;
        int status = 0;
        switch (readHead(c.request, request, status)) {
            case HeadState::incomplete: return;
            case HeadState::refused:
                return answer(c, Site::refusal(status, status == 431 ? "request too large"
                                                                     : "refused"),
                              false, now);
            case HeadState::complete: {
                // The site gets the current count of event clients before it answers.
                site_.setClients(clients_);
                Reply reply = site_.answer(request);
                // A HEAD request for the events gets only the reply's head, as a plain answer.
                if (reply.events && !request.head()) return startEvents(c, reply, now);
                return answer(c, std::move(reply), request.head(), now);
            }
        }
    }

    void answer(Connection& c, Reply reply, bool headOnly, Clock::time_point now) {
        c.request = std::string();  // its memory too
        c.state = Connection::State::reply;
        c.out.push_back(owned(Site::head(reply)));
        // The body piece keeps reply.owned alive while it is queued; a HEAD request or an empty
        // body sends the head alone.
        if (!headOnly && !reply.body.empty()) c.out.push_back({reply.owned, reply.body});
        c.progress = now;
        c.deadline = now + kReplyTime;
        send(c, now);
    }

    // With maxClients streams already open, the request is answered 503 with Retry-After: 10, and
    // the connection stays a counted place. Otherwise it moves from places_ to clients_, so that
    // drop undoes the right count, and it adds to clientsServed.
    void startEvents(Connection& c, Reply reply, Clock::time_point now) {
        if (clients_ >= o_.maxClients) {
            Reply refused = Site::refusal(
                503, fmt::format("{} clients already: no room for more", clients_));
            refused.fields = "Retry-After: 10\r\n";
            return answer(c, std::move(refused), false, now);
        }
        ++clients_;
        --places_;  // a client of the events has a place of its own
        ++served_;
        c.request = std::string();
        c.state = Connection::State::events;
        c.events = std::make_unique<EventClient>(market_, o_.priceDivisor);
        c.out.push_back(owned(Site::head(reply)));
        c.progress = now;
        c.deadline = now + kReplyTime;
        site_.setClients(clients_);
        pushEvents(c, now);
    }

    void pushEvents(Connection& c, Clock::time_point now) {
        std::string text = c.events->step(now, site_.extra());
        if (text.empty()) return;
        // The deadline restarts only when the queue was empty. With events still queued, the
        // earlier deadline stands, so the client has kReplyTime to take one round.
        if (!c.sending()) c.deadline = now + kReplyTime;
        c.out.push_back(owned(std::move(text)));
        if (c.sending()) send(c, now);
    }

    // Sends as much as the socket takes now.
    void send(Connection& c, Clock::time_point now) {
        while (!c.out.empty()) {
            iovec parts[8];
            int n = 0;
            for (auto p = c.out.begin(); p != c.out.end() && n < 8; ++p, ++n) {
                const size_t skip = n == 0 ? c.sent : 0;
                parts[n].iov_base = const_cast<char*>(p->bytes.data() + skip);
                parts[n].iov_len = p->bytes.size() - skip;
            }
            msghdr m{};
            m.msg_iov = parts;
            m.msg_iovlen = static_cast<size_t>(n);
            ssize_t put = sendmsg(c.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0) {
                if (errno == EAGAIN || errno == EINTR) return;
                return drop(c);
            }
            c.progress = now;
            while (put > 0) {
                const size_t left = c.out.front().bytes.size() - c.sent;
                if (static_cast<size_t>(put) < left) {
                    c.sent += static_cast<size_t>(put);
                    break;
                }
                put -= static_cast<ssize_t>(left);
                c.out.pop_front();
                c.sent = 0;
            }
        }
        if (c.state == Connection::State::events) {
            c.deadline = Clock::time_point::max();  // none until the next events
        } else if (c.state == Connection::State::reply) {
            // All sent: read what the client still sends to its end, then
            // close.
            shutdown(c.fd, SHUT_WR);
            c.state = Connection::State::linger;
            c.deadline = now + kLingerTime;
        }
    }

    // What a client sends after its request is read and passed over; its
    // end closes the connection.
    void readToEnd(Connection& c) {
        char buffer[4096];
        const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) drop(c);
    }

    // Deadlines, and the events that are due.
    void tick(Clock::time_point now) {
        for (Connection& c : connections_) {
            if (c.fd < 0) continue;
            switch (c.state) {
                case Connection::State::request:
                    if (now >= c.deadline)
                        answer(c, Site::refusal(408, "the request took too long"), false, now);
                    break;
                case Connection::State::reply:
                case Connection::State::linger:
                    if (now >= c.deadline) drop(c);
                    break;
                case Connection::State::events:
                    if (c.sending()) {
                        // Taking nothing for a while, or too slowly to take
                        // one round of events in kReplyTime.
                        if (now - c.progress >= kWriteTimeout || now >= c.deadline) drop(c);
                    } else {
                        // With nothing queued, the events due now are queued and sent.
                        pushEvents(c, now);
                    }
                    break;
            }
        }
    }

    HttpOptions o_;
    const Market& market_;
    Site site_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    Clock::time_point acceptAgain_;
    // A std::list, so that Connection addresses stay put as connections are appended.
    std::list<Connection> connections_;
    unsigned clients_ = 0;
    unsigned places_ = 0;  // connections open but the events' clients
    std::atomic<uint64_t> served_{0};
};

// Each PageServer method forwards to Impl, which holds the sockets and all connection state.
PageServer::PageServer(const HttpOptions& options, const Market& market, std::string source,
                       bool live)
    : impl_(std::make_unique<Impl>(options, market, std::move(source), live)) {}

PageServer::~PageServer() = default;

bool PageServer::bind(std::string& error) { return impl_->bind(error); }

uint16_t PageServer::port() const { return impl_->port(); }

void PageServer::run() { impl_->run(); }

void PageServer::stop() { impl_->stop(); }

uint64_t PageServer::clientsServed() const { return impl_->served(); }

}  // namespace tool::serve
