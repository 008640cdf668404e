// tickora serve: the market in a browser. A feed (a capture played at its
// recorded pace or faster, or the broadcast received live) is decoded on
// its own thread into the market's state; the page, served on loopback by
// default, shows a market watch, one instrument's depth ladder and price
// chart, and the feed's status, kept up to date over server-sent events.
// Messages go to standard error; Ctrl-C ends it with a closing count.
#include <pthread.h>
#include <sys/resource.h>

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <fstream>
#include <memory>
#include <thread>

#include "feed/address.h"
#include "commands.h"
#include "options.h"
#include "serve/serve_feed.h"
#include "serve/serve_http.h"

namespace tool {
namespace {

using namespace serve;

struct ServeArgs {
    std::string capture;
    double speed = 1;
    std::string group;
    uint16_t port = 0;
    std::string interfaceAddress;
    int32_t layout = TKD_LAYOUT_AUTO;
    std::string http = "127.0.0.1:8080";
    unsigned maxClients = 16;
    unsigned priceDivisor = 100;
    uint64_t maxInstruments = Market::kDefaultInstrumentLimit;
};

constexpr const char* kCommand = "tickora serve";

// "ADDRESS:PORT" into its parts; false when it is not an IPv4 address and a
// port.
bool splitHttp(const std::string& text, std::string& address, uint16_t& port) {
    const size_t colon = text.rfind(':');
    uint32_t a = 0;
    if (colon == std::string::npos || !tk::feed::parseAddress(text.substr(0, colon), a)) return false;
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long p = std::stoul(digits);
    if (p > 65535) return false;
    address = text.substr(0, colon);
    port = static_cast<uint16_t>(p);
    return true;
}

// Resident memory now and at most, from /proc/self/status (the high-water
// mark there is this program's own: getrusage's also counts the memory of
// whatever ran in the process before it).
std::string residentMemory() {
    std::ifstream status("/proc/self/status");
    double now = -1, most = -1;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) now = std::stod(line.substr(6)) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) most = std::stod(line.substr(6)) / 1024;
    }
    return now < 0 || most < 0 ? "unknown" : fmt::format("{:.1f} MB, at most {:.1f} MB", now, most);
}

std::string plural(uint64_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Descriptors enough for every connection the page server keeps.
void raiseDescriptorLimit(unsigned maxClients) {
    rlimit limit{};
    const rlim_t wanted = kMaxConnections + maxClients + 64;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void run(const ServeArgs& a) {
    // A browser that goes away is seen in a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit(a.maxClients);

    HttpOptions http;
    splitHttp(a.http, http.address, http.port);
    http.maxClients = a.maxClients;
    http.priceDivisor = a.priceDivisor;

    std::string error;
    std::unique_ptr<Feed> feed;
    if (a.capture.empty()) {
        LiveFeedOptions o;
        o.group = a.group;
        o.port = a.port;
        o.interfaceAddress = a.interfaceAddress;
        o.layout = a.layout;
        feed = openLiveFeed(o, error);
    } else {
        CaptureFeedOptions o;
        o.path = a.capture;
        o.layout = a.layout;
        o.speed = a.speed;
        feed = openCaptureFeed(o, error);
    }
    if (!feed) fail(kCommand, error);

    // Until here a signal ends the program as it would any other: opening
    // the capture may wait for a writer or for its first bytes. From here
    // signals are taken by this thread alone, by waiting for them, so that
    // the end is orderly; the threads started below inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Shared with the decoding thread, which may outlive this function (see
    // below).
    auto market = std::make_shared<Market>(a.maxInstruments);
    auto stop = std::make_shared<Stop>();
    PageServer server(http, *market, feed->source(), feed->live());
    if (!server.bind(error)) fail(kCommand, error);
    const std::string shown = http.address == "0.0.0.0" ? "127.0.0.1" : http.address;
    say("tickora serve: {}; open http://{}:{}/ in a browser{} (Ctrl-C ends)\n",
        feed->live() ? "receiving " + feed->source()
                     : fmt::format("playing {} at {}", a.capture,
                                   a.speed > 0 ? fmt::format("{}x", a.speed) : "full speed"),
        shown, server.port(),
        http.address == "0.0.0.0" ? " (listening on every address)" : "");

    struct Decoding {
        std::shared_ptr<Feed> feed;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false, fed = true;
        std::string error;
    };
    auto decoding = std::make_shared<Decoding>();
    decoding->feed = std::move(feed);
    std::thread([decoding, market, stop] {
        std::string error;
        const bool fed = decoding->feed->run(*market, *stop, error);
        if (!fed) stop->now();
        std::lock_guard<std::mutex> lock(decoding->mutex);
        decoding->fed = fed;
        decoding->error = error;
        decoding->finished = true;
        decoding->done.notify_all();
    }).detach();
    std::thread serving([&] {
        server.run();
        stop->now();
    });
    const timespec step{0, 100 * 1000 * 1000};
    while (!stop->stopped() && sigtimedwait(&signals, nullptr, &step) < 0) {
    }
    stop->now();
    server.stop();
    serving.join();
    // A capture read from a pipe or FIFO may wait for bytes that never come:
    // the end does not wait for it long, and the thread ends with the
    // program.
    bool fed = true;
    std::string feedError;
    {
        std::unique_lock<std::mutex> lock(decoding->mutex);
        if (decoding->done.wait_for(lock, std::chrono::milliseconds(500),
                                    [&] { return decoding->finished; })) {
            fed = decoding->fed;
            feedError = decoding->error;
        }
    }
    const Totals t = market->totals();
    say("tickora serve: {}, {} ({} malformed), {}{}\n",
        plural(t.packets, "packet", "packets"), plural(t.records(), "record", "records"),
        t.malformed,
        decoding->feed->live()
            ? plural(t.dropped, "datagram", "datagrams") + " dropped by the kernel, "
            : std::string(),
        plural(server.clientsServed(), "client served", "clients served"));
    if (t.pastLimit)
        say("tickora serve: the market held at most {} instruments (--max-instruments); {} of "
            "further instruments were counted, not shown\n",
            t.instrumentLimit, plural(t.pastLimit, "record", "records"));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
    };
    say("tickora serve: {:.2f} s of processor time; resident memory {}\n",
        seconds(usage.ru_utime) + seconds(usage.ru_stime), residentMemory());
    if (!fed) fail(kCommand, feedError);
}

}  // namespace

void addServe(CLI::App& app) {
    auto args = std::make_shared<ServeArgs>();
    CLI::App* sub = app.add_subcommand(
        "serve",
        "Show the market in a browser: a capture played back, or the broadcast received live");
    CLI::Option* capture = sub->add_option(
        "CAPTURE", args->capture, "The capture to play (pcap or pcapng, - for standard input)");
    CLI::Option* speed = sub->add_option("--speed", args->speed,
                                         "Pace of the capture: 1 as recorded, 10 ten times faster, "
                                         "0 as fast as it decodes")
                             ->capture_default_str()
                             ->check(CLI::NonNegativeNumber);
    CLI::Option* group = sub->add_option("--group", args->group, "Multicast group to receive live")
                             ->check(addressCheck(true));
    CLI::Option* port = sub->add_option("--port", args->port, "UDP port to receive live")
                            ->check(CLI::Range(1, 65535));
    CLI::Option* interface =
        sub->add_option("--interface", args->interfaceAddress,
                        "Address of the interface to receive on (default: the kernel's choice)")
            ->check(addressCheck(false));
    addCaptureLayoutOption(sub, args->layout);
    sub->add_option("--http", args->http,
                    "Address and port the page is served on; 0.0.0.0 serves every interface, "
                    "port 0 any free port")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](std::string& text) {
                std::string address;
                uint16_t port = 0;
                return splitHttp(text, address, port) ? std::string()
                                                      : "not ADDRESS:PORT (IPv4): " + text;
            },
            "ADDRESS:PORT"));
    sub->add_option("--max-clients", args->maxClients,
                    "Browsers served at once; more are refused (503)")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1000u));
    sub->add_option("--price-divisor", args->priceDivisor,
                    "The page shows prices as the wire value divided by N (1: as sent)")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1000000000u));
    sub->add_option("--max-instruments", args->maxInstruments,
                    "Instruments (tokens and spot-price names) the page holds at most; records "
                    "of further ones are counted, not shown")
        ->capture_default_str()
        ->check(CLI::Range(uint64_t{1}, uint64_t{1000000}));
    capture->excludes(group)->excludes(port)->excludes(interface);
    speed->needs(capture);
    group->needs(port);
    port->needs(group);
    interface->needs(group);
    sub->callback([args, capture] {
        if (capture->count() == 0 && args->group.empty())
            throw CLI::ValidationError("serve",
                                       "give a CAPTURE, or --group and --port to receive live");
        run(*args);
    });
}

}  // namespace tool
