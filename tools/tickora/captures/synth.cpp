// tickora synth: writes the sample broadcast as a capture of UDP datagrams
// from one sender to one multicast group and port.
#include <fmt/core.h>

#include <memory>

#include "feed/address.h"
#include "feed/capture_writer.h"
#include "commands.h"
#include "options.h"
#include "synth/sample.h"

namespace tool {
namespace {

// Source address and port of every datagram written; only the group and destination port come from
// the command line.
constexpr uint32_t kSender = 0xC000020A;  // 192.0.2.10, an address for examples
constexpr uint16_t kSenderPort = 40001;

struct SynthArgs {
    std::string output;
    uint64_t seed = 1;
    size_t packets = 300;
    std::string group = "239.1.2.3";
    uint16_t port = 62625;
    tk::decode::Layout layout = tk::decode::Layout::FO;
    size_t instruments = 0;
};

void run(const SynthArgs& a) {
    uint32_t group = 0;
    tk::feed::parseAddress(a.group, group);
    std::string error;
    tk::feed::CaptureWriter writer;
    if (!writer.open(a.output, error)) fail("tickora synth", error);
    tk::synth::SampleOptions o;
    o.seed = a.seed;
    o.packets = a.packets;
    // Only the CM layout sets cm; any other layout gives F&O samples.
    o.cm = a.layout == tk::decode::Layout::CM;
    o.instruments = a.instruments;
    // eachSamplePacket calls back once per sample packet, and each one is written with the
    // packet's own time, from the fixed sender to the group and port asked for.
    tk::synth::eachSamplePacket(o, [&](const tk::synth::SamplePacket& p) {
        writer.write(p.time, kSender, group, kSenderPort, a.port, p.bytes.data(), p.bytes.size());
    });
    // close reports whether the whole capture reached the file; on false, fail ends the run with
    // kFailed.
    if (!writer.close())
        fail("tickora synth",
             fmt::format("{}: could not write the whole capture: {}", a.output, writer.error()));
    // Reports a.packets, the count asked for, not a count of writes.
    say("tickora synth: {} packets ({} layout, seed {}) to {}:{} in {}\n", a.packets,
        a.layout == tk::decode::Layout::CM ? "CM" : "F&O", a.seed, a.group, a.port,
        a.output);
}

}  // namespace

void addSynth(CLI::App& app) {
    auto args = std::make_shared<SynthArgs>();
    CLI::App* sub = app.add_subcommand(
        "synth",
        "Write a sample capture: seeded, deterministic broadcast packets to one group and port");
    sub->add_option("OUTPUT", args->output, "The capture to write (pcap)")->required();
    sub->add_option("--seed", args->seed, "Seed of the sample; the same seed gives the same bytes")
        ->capture_default_str();
    sub->add_option("--packets", args->packets, "Number of packets")
        ->capture_default_str()
        ->check(CLI::Range(size_t{1}, size_t{100000000}));
    sub->add_option("--group", args->group, "Multicast group the packets are sent to")
        ->capture_default_str()
        ->check(addressCheck(true));
    sub->add_option("--port", args->port, "UDP port the packets are sent to")
        ->capture_default_str()
        ->check(CLI::Range(1, 65535));
    // The range starts at 1, so the 0 default is left only when the option is not given; the help
    // gives the counts the sample uses then.
    sub->add_option("--instruments", args->instruments,
                    "Number of instruments the packets carry (default: 64 in F&O, 48 in CM)")
        ->check(CLI::Range(size_t{1}, size_t{1000000}));
    addLayoutOption(sub, args->layout);
    sub->callback([args] { run(*args); });
}

}  // namespace tool
