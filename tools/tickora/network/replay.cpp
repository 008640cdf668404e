// tickora replay: sends the UDP payloads of a capture to a multicast group,
// at the capture's own pace, a multiple of it or a fixed rate, optionally
// looped. It sends through loopback with a multicast time to live of 0, so
// nothing leaves the machine, unless --interface names another local
// address (then with a time to live of 1).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feed/address.h"
#include "feed/capture_reader.h"
#include "commands.h"
#include "options.h"
#include "scan.h"

namespace tool {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string capture;
    std::string group, interface = "127.0.0.1", sourceGroup;
    uint16_t port = 0, sourcePort = 0;
    double speed = 1, rate = 0;
    unsigned loop = 1;
    int32_t layout = TKD_LAYOUT_AUTO;
};

struct Packet {
    double time;
    std::vector<uint8_t> bytes;
};

volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int) { gInterrupted = 1; }

bool isLoopback(uint32_t address) { return (address >> 24) == 127; }

constexpr const char* kCommand = "tickora replay";

// A layout given: whether the packets fit it, said before they are sent.
void checkLayout(const Options& o, const std::vector<Packet>& packets) {
    if (o.layout == TKD_LAYOUT_AUTO) return;
    std::vector<uint8_t> scratch(TKD_SCRATCH_BYTES);
    uint64_t extraBytes = 0, recordsMissing = 0;
    for (const Packet& p : packets) {
        const tkd_faults f = packetFaults(p.bytes.data(), p.bytes.size(), o.layout, scratch.data());
        extraBytes += f.extra_bytes;
        recordsMissing += f.records_missing;
    }
    writeLayoutMisfit(kCommand, o.layout, extraBytes, recordsMissing);
}

// Every datagram of the capture (to the source group and port when given),
// in capture order.
std::vector<Packet> load(const Options& o) {
    uint32_t sourceGroup = 0;
    if (!o.sourceGroup.empty()) tk::feed::parseAddress(o.sourceGroup, sourceGroup);
    tk::feed::CaptureReader reader;
    std::string error;
    if (!reader.open(o.capture, error)) fail(kCommand, error);
    reader.filter(sourceGroup, o.sourcePort);
    std::vector<Packet> packets;
    tk::feed::Datagram d;
    while (reader.next(d)) packets.push_back({d.time, {d.payload, d.payload + d.size}});
    const tk::feed::Skipped& s = reader.skipped();
    if (s.total() > 0)
        say(
            "tickora replay: {}: {} frames not sent ({} not UDP over IPv4, {} truncated, "
            "{} to another group or port)\n",
            o.capture, s.total(), s.notUdp, s.truncated, s.otherGroup);
    if (reader.cutShort())
        say("tickora replay: {}: the capture ends in the middle of a frame\n",
            o.capture);
    checkLayout(o, packets);
    return packets;
}

// A UDP socket sending multicast through `via`: loopback keeps its packets
// on this machine (time to live 0), another local address lets them onto
// its network (time to live 1). Local receivers get them either way.
int openSender(uint32_t via) {
    const int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) fail(kCommand, fmt::format("socket: {}", std::strerror(errno)));
    in_addr interface {};
    interface.s_addr = htonl(via);
    const unsigned char ttl = isLoopback(via) ? 0 : 1, loop = 1;
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0)
        fail(kCommand,
             fmt::format("cannot send through {}: {}", tk::feed::addressText(via), std::strerror(errno)));
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
        fail(kCommand, fmt::format("socket options: {}", std::strerror(errno)));
    return s;
}

// When packet k of round `round` is due, in seconds from the start: the
// capture's own spacing divided by the speed (a round lasting the capture's
// span plus one mean interval), a fixed spacing at a rate, or at once.
// Capture times that go backwards count as no time passing.
class Schedule {
public:
    Schedule(const std::vector<Packet>& packets, const Options& o)
        : rate_(o.rate), speed_(o.speed) {
        double last = packets.empty() ? 0 : packets.front().time;
        for (const Packet& p : packets) {
            last = std::max(last, p.time);
            offsets_.push_back(last - packets.front().time);
        }
        const double span = offsets_.empty() ? 0 : offsets_.back();
        round_ = offsets_.size() > 1 ? span + span / static_cast<double>(offsets_.size() - 1) : 0;
    }
    double due(unsigned round, size_t k) const {
        if (rate_ > 0) return static_cast<double>(round * offsets_.size() + k) / rate_;
        if (speed_ <= 0) return 0;
        return (round * round_ + offsets_[k]) / speed_;
    }

private:
    double rate_, speed_, round_ = 0;
    std::vector<double> offsets_;
};

// Sleeps until `when`, in short steps so that an interrupt ends the wait.
void waitUntil(Clock::time_point when) {
    while (!gInterrupted) {
        const auto now = Clock::now();
        if (now >= when) return;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(when - now, std::chrono::milliseconds(100)));
    }
}

void run(const Options& o) {
    uint32_t group = 0, via = 0;
    tk::feed::parseAddress(o.group, group);  // both checked by the command line
    tk::feed::parseAddress(o.interface, via);

    const std::vector<Packet> packets = load(o);
    const int s = openSender(via);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(group);
    to.sin_port = htons(o.port);

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const Schedule schedule(packets, o);
    uint64_t sent = 0, bytes = 0, failed = 0;
    const auto start = Clock::now();
    for (unsigned round = 0; !packets.empty() && (o.loop == 0 || round < o.loop) && !gInterrupted;
         ++round) {
        for (size_t k = 0; k < packets.size() && !gInterrupted; ++k) {
            waitUntil(start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(schedule.due(round, k))));
            if (gInterrupted) break;
            const std::vector<uint8_t>& p = packets[k].bytes;
            if (sendto(s, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to) == static_cast<ssize_t>(p.size())) {
                ++sent;
                bytes += p.size();
            } else if (failed++ == 0) {
                say("tickora replay: sending a packet of {} bytes: {}\n", p.size(),
                    std::strerror(errno));
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(s);

    fmt::print(
        "replay: sent {} packets, {} bytes to {}:{} through {} in {:.3f} s ({:.1f} packets/s)\n",
        sent, bytes, o.group, o.port, o.interface, seconds,
        seconds > 0 ? static_cast<double>(sent) / seconds : 0.0);
    if (failed > 0) fail(kCommand, fmt::format("{} packets could not be sent", failed));
}

}  // namespace

void addReplay(CLI::App& app) {
    auto o = std::make_shared<Options>();
    CLI::App* sub = app.add_subcommand(
        "replay",
        "Send a capture's UDP payloads to a multicast group, at the capture's pace, a multiple of "
        "it "
        "or a fixed rate; through loopback unless --interface names another local address");
    sub->add_option("capture", o->capture, "Capture file (pcap or pcapng, or either gzipped)")
        ->required();
    sub->add_option("--group", o->group, "Multicast group to send to (never any other address)")
        ->required()
        ->check(addressCheck(true));
    sub->add_option("--port", o->port, "UDP port to send to")
        ->required()
        ->check(CLI::Range(1, 65535));
    CLI::Option* speed =
        sub->add_option(
               "--speed", o->speed,
               "Multiple of the capture's own pace (2: twice as fast; 0: as fast as possible)")
            ->capture_default_str()
            ->check(CLI::NonNegativeNumber);
    CLI::Option* rate =
        sub->add_option("--rate", o->rate, "Fixed rate in packets per second instead")
            ->check(CLI::PositiveNumber);
    speed->excludes(rate);
    sub->add_option("--loop", o->loop, "Times to send the capture (0: until interrupted)")
        ->capture_default_str()
        ->check(countCheck());
    sub->add_option("--interface", o->interface,
                    "Local address to send through (default loopback: nothing leaves the machine)")
        ->capture_default_str()
        ->check(addressCheck(false));
    addCaptureLayoutOption(sub, o->layout)
        ->description("Record layout the capture is in, fo (F&O) or cm (CM), to be checked: the "
                      "packets are sent as they are either way; auto (the default) checks nothing");
    sub->add_option("--source-group", o->sourceGroup,
                    "Send only the capture's datagrams to this address ...")
        ->check(addressCheck(false));
    sub->add_option("--source-port", o->sourcePort, "... and to this port")
        ->check(CLI::Range(1, 65535));
    sub->callback([o] { run(*o); });
}

}  // namespace tool
