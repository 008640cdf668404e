// tickora record: joins multicast groups and writes every datagram they
// deliver to a capture, as it was received, stamped with the kernel's
// receive time. Where the process may capture (root, or CAP_NET_RAW), the
// datagrams are taken from the kernel's packet ring, whole blocks of frames
// per wake-up, each frame written as the network delivered it. Elsewhere
// they are taken in batches (recvmmsg) from a socket per group with a large
// receive buffer, each into room where the capture writer lays its frame
// out around it, so it is copied once on its way to the file. The datagrams
// the kernel dropped for want of room are counted (the ring's, or the
// sockets' own counters) and reported with the received and written ones
// every few seconds and at the end. What is received reaches the file
// system within --flush-seconds (whole records only, so that a file cut by
// a crash keeps every record before the cut); files rotate by time or size,
// at a datagram; an interrupt ends the run with every file whole, and a
// write that fails ends it with the file cut back to its last whole record.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "feed/address.h"
#include "feed/capture_writer.h"
#include "feed/reception.h"
#include "feed/ring.h"
#include "commands.h"
#include "options.h"

namespace tool {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::vector<std::string> groups;
    std::vector<uint16_t> ports;
    std::string output;
    uint64_t rcvbuf = uint64_t{32} << 20;
    double rotateSeconds = 0;
    uint64_t rotateBytes = 0;
    double reportSeconds = 5;
    double flushSeconds = 1;
    uint64_t count = 0;
    double seconds = 0;
    std::string path = "auto";
    std::string interface;
    bool udpChecksum = false;
};

constexpr const char* kCommand = "tickora record";
// Microseconds the sockets are left to gather datagrams after a batch that
// was not full.
constexpr int kGather = 500;

[[noreturn]] void fail(const std::string& message, int status = kFailed) {
    tool::fail(kCommand, message, status);
}

std::chrono::nanoseconds span(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds));
}

// Whether SIGINT or SIGTERM waits in the signal descriptor (taking it).
bool signalled(int signals) {
    signalfd_siginfo info;
    return read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

// Room for one recvmmsg call, each slot with the room the capture writer
// lays its frame out in around the datagram.
class Batch : public tk::feed::ReceiveBatch {
public:
    Batch() : tk::feed::ReceiveBatch(tk::feed::CaptureWriter::kHeadroom, tk::feed::CaptureWriter::kTailroom) {}
};

// The capture files: one, or with rotation a numbered series
// (cap.pcap: cap-000001.pcap, cap-000002.pcap, ...).
class Files {
public:
    Files(const Options& o, int signals)
        : path_(o.output), numbered_(o.rotateSeconds > 0 || o.rotateBytes > 0),
          signals_(signals) {
        writer_.udpChecksum(o.udpChecksum);
    }

    // Opens the next file; the message when it cannot be.
    bool next(std::string& error) {
        if (!close(error)) return false;
        const std::string name = numbered_ ? numberedName(number_ + 1) : path_;
        // A FIFO with no reader would hold open(2) until one comes, with
        // SIGINT and SIGTERM blocked (they wait in the signal descriptor):
        // it is opened without blocking instead, and tried again every
        // tenth of a second while the descriptor is watched.
        bool noReader = false, said = false;
        while (!writer_.open(name, error, noReader)) {
            if (!noReader) return false;
            if (!said) {
                say("tickora record: {} is a FIFO with no reader: waiting for one\n", name);
                said = true;
            }
            pollfd p{signals_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && signalled(signals_)) {
                error = name + ": interrupted while waiting for a reader";
                return false;
            }
        }
        ++number_;
        name_ = name;
        return true;
    }
    // Closes the current file; a failed write cuts it back to its last
    // whole record and gives the message.
    bool close(std::string& error) {
        if (name_.empty()) return true;
        const bool ok = writer_.close();
        uint64_t kept = writer_.written();
        if (!ok) {
            std::string trimError;
            const bool trimmed = tk::feed::keepWholeRecords(name_, kept, trimError);
            error = fmt::format(
                "{}: cannot write: {}; {}", name_, writer_.error(),
                trimmed ? fmt::format("the file keeps its first {} datagrams, each whole", kept)
                        : trimError);
        }
        closed_ += kept;
        name_.clear();
        return ok;
    }

    tk::feed::CaptureWriter& writer() { return writer_; }
    const tk::feed::CaptureWriter& writer() const { return writer_; }
    // Datagrams in closed files and handed to the file system in the open
    // one (not those still in the writer's buffer).
    uint64_t written() const { return closed_ + (name_.empty() ? 0 : writer_.written()); }
    uint64_t files() const { return number_; }

private:
    std::string numberedName(uint64_t number) const {
        const size_t slash = path_.rfind('/');
        size_t dot = path_.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
            dot == (slash == std::string::npos ? 0 : slash + 1))
            dot = path_.size();
        return fmt::format("{}-{:06}{}", path_.substr(0, dot), number, path_.substr(dot));
    }

    std::string path_, name_;
    bool numbered_;
    int signals_;
    tk::feed::CaptureWriter writer_;
    uint64_t number_ = 0, closed_ = 0;
};

// Each batch's datagrams as frames, in the order received, into the files,
// which it rotates. The first failure ends the writing.
class Writer {
public:
    Writer(const Options& o, int signals) : o_(o), files_(o, signals) {}

    bool open(std::string& error) {
        if (!files_.next(error)) return false;
        fileStart_ = Clock::now();
        return true;
    }
    // A batch of frames from the ring begins: its first frame, if any,
    // starts a new file when the current one has been open its time.
    void begin() { batchStart_ = true; }
    // A frame from the packet ring, as delivered. False, with the message,
    // when a file could not be opened or written.
    bool frame(tk::feed::Stamp time, const uint8_t* data, size_t caplen, size_t length,
               uint64_t droppedBefore, std::string& error) {
        if (!rotate(error)) return false;
        files_.writer().writeFrame(time, data, caplen, length, droppedBefore);
        return wrote(error);
    }
    // A datagram put together from fragments.
    bool datagram(tk::feed::Stamp time, uint32_t source, uint32_t destination, uint16_t sourcePort,
                  uint16_t destinationPort, const uint8_t* payload, size_t size,
                  uint64_t droppedBefore, std::string& error) {
        if (!rotate(error)) return false;
        files_.writer().write(time, source, destination, sourcePort, destinationPort, payload,
                              size, droppedBefore);
        return wrote(error);
    }
    // A batch from the sockets.
    bool write(Batch& b, std::string& error) {
        if (!rotateByTime(error)) return false;
        tk::feed::Source& s = b.source();
        for (unsigned i = 0; i < b.count(); ++i) {
            tk::feed::Stamp time{};
            bool hasOverflow = false;
            uint32_t overflow = 0;
            b.control(i, time.seconds, time.micros, hasOverflow, overflow);
            uint64_t droppedBefore = 0;
            if (hasOverflow) {
                droppedBefore = static_cast<uint32_t>(overflow - s.lastOverflow);
                s.lastOverflow = overflow;
            }
            if (!rotateBySize(error)) return false;
            const sockaddr_in& from = b.from(i);
            files_.writer().writeInPlace(time, ntohl(from.sin_addr.s_addr), s.group,
                                         ntohs(from.sin_port), s.port, b.payload(i), b.size(i),
                                         droppedBefore);
            if (!wrote(error)) return false;
        }
        return true;
    }
    // Hands what the file's buffer holds to the file system. False, with
    // the message, when the write failed.
    bool flush(std::string& error) {
        if (files_.writer().flush()) return true;
        files_.close(error);
        return false;
    }
    // Datagrams taken that the file system does not have yet.
    bool pending() const { return files_.writer().pending(); }
    bool close(std::string& error) { return files_.close(error); }
    uint64_t written() const { return files_.written(); }
    uint64_t files() const { return files_.files(); }

private:
    // Before a frame from the ring: by time at a batch's first, else by size.
    bool rotate(std::string& error) {
        if (batchStart_) {
            batchStart_ = false;
            if (!rotateByTime(error)) return false;
        }
        return rotateBySize(error);
    }
    // A file that holds no datagram yet takes the next one, whatever its
    // size or age: no file is left with its header alone.
    bool rotateBySize(std::string& error) {
        return o_.rotateBytes == 0 || files_.writer().bytes() <= o_.rotateBytes ||
               files_.writer().records() == 0 || files_.next(error);
    }
    bool wrote(std::string& error) {
        if (files_.writer().failed()) {
            files_.close(error);
            return false;
        }
        return true;
    }
    // Before a batch's first datagram (so at a datagram, never while the
    // feed is idle): a new file when the current one has been open its time.
    bool rotateByTime(std::string& error) {
        if (o_.rotateSeconds <= 0) return true;
        const auto now = Clock::now();
        const auto every = span(o_.rotateSeconds);
        if (now - fileStart_ < every) return true;
        while (now - fileStart_ >= every) fileStart_ += every;
        return files_.writer().records() == 0 || files_.next(error);
    }

    const Options& o_;
    Files files_;
    Clock::time_point fileStart_;
    bool batchStart_ = false;
};

// Where the datagrams come from: the packet ring, or the sockets.
struct Feed {
    tk::feed::PacketRing* ring = nullptr;
    tk::feed::Sources* sources = nullptr;
};

class Recorder : private tk::feed::RingSink {
public:
    Recorder(const Options& o, Feed feed, int signals)
        : o_(o), feed_(feed), signals_(signals), writer_(o, signals),
          flushEvery_(span(o.flushSeconds)) {
        if (feed_.ring) {
            polled_.push_back({feed_.ring->fd(), POLLIN, 0});
        } else {
            for (const tk::feed::Source& s : feed_.sources->list()) polled_.push_back({s.fd, POLLIN, 0});
        }
        polled_.push_back({signals_, POLLIN, 0});
    }

    // Returns the exit status.
    int run() {
        std::string error;
        if (!writer_.open(error)) fail(error);
        start_ = Clock::now();
        nextReport_ = start_ + span(o_.reportSeconds);
        const auto deadline = start_ + span(o_.seconds);
        auto lastSignalCheck = start_;
        bool stopped = false;
        while (!stopped && error.empty()) {
            const auto before = Clock::now();  // no later than any datagram taken now
            const bool busy = takeAll(error);
            const auto now = Clock::now();
            if (error.empty()) flushWhenDue(before, now, error);
            if (done() || (o_.seconds > 0 && now >= deadline)) break;
            if (busy) {
                // Busy: the signal descriptor is looked at every 50 ms.
                if (now - lastSignalCheck >= std::chrono::milliseconds(50)) {
                    lastSignalCheck = now;
                    stopped = signalled();
                }
                // Sockets that gave less than a full batch: a moment for
                // more to gather, so that each call takes many (the ring
                // hands over whole blocks by itself).
                if (!feed_.ring && fullest_ < Batch::kSize)
                    std::this_thread::sleep_for(std::chrono::microseconds(kGather));
            } else {
                stopped = wait(now, deadline);
            }
            if (o_.reportSeconds > 0 && Clock::now() >= nextReport_) report();
        }
        // What the sockets or the ring hold at the end is kept too (for at
        // most a second, should the senders go on). The ring hands over its
        // last block once the block's time is up.
        const auto drainStart = Clock::now();
        const auto drainEnd = drainStart + std::chrono::seconds(1);
        const auto lastBlock = drainStart + std::chrono::milliseconds(feed_.ring ? 250 : 0);
        for (bool more = true; error.empty() && !done() && Clock::now() < drainEnd;) {
            more = takeAll(error);
            if (more) continue;
            if (Clock::now() >= lastBlock) break;
            poll(polled_.data(), polled_.size() - 1, 10);
        }
        std::string closeError;
        if (!writer_.close(closeError) && error.empty()) error = closeError;
        if (!error.empty()) say("tickora record: {}\n", error);
        summary();
        return error.empty() ? 0 : 1;
    }

private:
    bool done() const { return o_.count > 0 && received_ >= o_.count; }

    // What was taken reaches the file system once the oldest datagram not
    // yet handed over was taken --flush-seconds ago, or after every batch
    // when that is 0; between those, only when the buffer fills (at a
    // high rate, long before the bound): no system call per datagram.
    void flushWhenDue(Clock::time_point before, Clock::time_point now, std::string& error) {
        if (!writer_.pending()) {
            unflushed_ = false;
            return;
        }
        // When the buffer filled and went out during this batch, what it
        // holds now was taken in it.
        if (!unflushed_ || writer_.written() != writtenAtLook_) oldest_ = before;
        unflushed_ = true;
        writtenAtLook_ = writer_.written();
        if (o_.flushSeconds > 0 && now - oldest_ < flushEvery_) return;
        writer_.flush(error);
        unflushed_ = false;
    }

    // Takes what is there once from each source; true when anything was.
    bool takeAll(std::string& error) {
        if (feed_.ring) return takeRing(error);
        bool busy = false;
        fullest_ = 0;
        for (tk::feed::Source& s : feed_.sources->list()) {
            if (!take(s, error)) break;
            busy |= taken_ > 0;
            fullest_ = std::max(fullest_, taken_);
            if (done()) break;
        }
        return busy;
    }

    // Takes one batch from `s` and writes it; false with a message when
    // the receive or a write failed.
    bool take(tk::feed::Source& s, std::string& error) {
        taken_ = 0;
        unsigned most = Batch::kSize;
        if (o_.count > 0)
            most = static_cast<unsigned>(std::min<uint64_t>(most, o_.count - received_));
        const int n = batch_.receive(s, most);
        if (n < 0) {
            error = fmt::format("receiving from {}:{}: {}", tk::feed::addressText(s.group), s.port,
                                std::strerror(errno));
            return false;
        }
        if (n == 0) return true;
        taken_ = static_cast<unsigned>(n);
        received_ += taken_;
        for (unsigned i = 0; i < taken_; ++i) bytes_ += batch_.size(i);
        return writer_.write(batch_, error);
    }

    // Writes the blocks the ring holds; true when it held any frame. The
    // drops the ring counted since the last look go with the first frame
    // written after it.
    bool takeRing(std::string& error) {
        writer_.begin();
        const uint64_t drops = feed_.ring->drops();
        unmarked_ += drops - ringDrops_;
        ringDrops_ = drops;
        error_ = &error;
        const int n = feed_.ring->dispatch(*this);
        error_ = nullptr;
        if (n < 0 && error.empty())
            error = fmt::format("capturing: {}", feed_.ring->error());
        return n > 0;
    }

    // A write failed, or --count is reached: the ring's dispatch ends.
    bool stopRing() {
        if (error_->empty() && !done()) return false;
        feed_.ring->stop();
        return true;
    }
    void frame(tk::feed::Stamp time, const uint8_t* data, size_t caplen, size_t length,
               size_t payloadSize) override {
        if (stopRing()) return;
        ++received_;
        bytes_ += payloadSize;
        writer_.frame(time, data, caplen, length, unmarked_, *error_);
        unmarked_ = 0;
        stopRing();
    }
    void datagram(tk::feed::Stamp time, uint32_t source, uint32_t destination, uint16_t sourcePort,
                  uint16_t destinationPort, const uint8_t* payload, size_t size) override {
        if (stopRing()) return;
        ++received_;
        bytes_ += size;
        writer_.datagram(time, source, destination, sourcePort, destinationPort, payload, size,
                         unmarked_, *error_);
        unmarked_ = 0;
        stopRing();
    }

    // Waits for a datagram, the next report, the end or a signal; true
    // when a signal asks to stop.
    bool wait(Clock::time_point now, Clock::time_point deadline) {
        auto until = now + std::chrono::seconds(1);
        if (o_.reportSeconds > 0) until = std::min(until, nextReport_);
        if (o_.seconds > 0) until = std::min(until, deadline);
        if (unflushed_) until = std::min(until, oldest_ + flushEvery_);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        poll(polled_.data(), polled_.size(), static_cast<int>(std::max<long long>(ms, 0) + 1));
        return polled_.back().revents != 0 && signalled();
    }

    bool signalled() { return tool::signalled(signals_); }

    uint64_t drops() const { return feed_.ring ? feed_.ring->drops() : feed_.sources->drops(); }

    void report() {
        const auto now = Clock::now();
        while (nextReport_ <= now) nextReport_ += span(o_.reportSeconds);
        say("record: {:.1f} s: received {}, written {}, dropped {}\n",
            std::chrono::duration<double>(now - start_).count(), received_,
            writer_.written(), drops());
    }

    void summary() {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        fmt::print(
            "record: received {} datagrams, {} bytes; written {} in {} file{}; dropped {}; "
            "{:.3f} s ({:.1f} datagrams/s)\n",
            received_, bytes_, writer_.written(), writer_.files(), writer_.files() == 1 ? "" : "s",
            drops(), seconds, seconds > 0 ? static_cast<double>(received_) / seconds : 0.0);
        std::fflush(stdout);
        // Datagrams that came in fragments, one of them missing, are lost
        // too, though no counter of the kernel's has them.
        if (const uint64_t lost = feed_.ring ? feed_.ring->incomplete() : 0)
            say(
                "tickora record: {} datagram{} arrived in fragments and lacked one: not "
                "written\n",
                lost, lost == 1 ? "" : "s");
    }

    const Options& o_;
    Feed feed_;
    int signals_;
    std::vector<pollfd> polled_;  // the sockets or the ring, then the signal descriptor
    Writer writer_;
    const std::chrono::nanoseconds flushEvery_;
    bool unflushed_ = false;       // datagrams taken that the file system does not have
    Clock::time_point oldest_;     // no later than the oldest of them was taken
    uint64_t writtenAtLook_ = 0;   // the writer's count at the last look
    Batch batch_;
    unsigned taken_ = 0, fullest_ = 0;
    uint64_t received_ = 0, bytes_ = 0;
    uint64_t ringDrops_ = 0, unmarked_ = 0;  // the ring's drops: seen, not yet marked on a frame
    std::string* error_ = nullptr;           // the message of a failed write, while dispatching
    Clock::time_point start_, nextReport_;
};

void run(const Options& o) {
    if (o.groups.size() != o.ports.size())
        fail("give a --port for each --group, in the same order", kUsage);
    std::vector<tk::feed::Source> wanted;
    std::set<std::pair<uint32_t, uint16_t>> seen;
    for (size_t i = 0; i < o.groups.size(); ++i) {
        tk::feed::Source s{};
        tk::feed::parseAddress(o.groups[i], s.group);  // checked by the command line
        s.port = o.ports[i];
        if (!seen.insert({s.group, s.port}).second)
            fail(fmt::format("{}:{} is given twice", o.groups[i], s.port), kUsage);
        wanted.push_back(s);
    }
    uint32_t interfaceAddress = 0;
    if (!o.interface.empty()) tk::feed::parseAddress(o.interface, interfaceAddress);  // checked too

    // Interrupts wait in a descriptor of their own, read between batches.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signals = signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0) fail(fmt::format("signalfd: {}", std::strerror(errno)));

    // The packet ring where it can be had, on the interface the groups
    // arrive on; the sockets otherwise. The first line says which.
    std::unique_ptr<tk::feed::PacketRing> ring;
    std::string device, why;
    if (o.path != "socket") {
        bool notPermitted = false;
        if (tk::feed::arrivalInterface(wanted, interfaceAddress, device, why)) {
            ring = std::make_unique<tk::feed::PacketRing>();
            if (!ring->open(device, wanted, interfaceAddress, o.rcvbuf, why, notPermitted)) {
                ring.reset();
                if (notPermitted) why = "capturing on " + device + " is not permitted";
            }
        }
        if (!ring && o.path == "ring") fail("no packet ring: " + why);
    }
    tk::feed::Sources sources;
    std::string error;
    if (ring) {
        say("tickora record: capturing on {} through a packet ring\n", device);
    } else {
        say("tickora record: receiving on sockets{}\n",
            why.empty() ? "" : " (no packet ring: " + why + ")");
        if (!sources.open(wanted, interfaceAddress, o.rcvbuf, error)) fail(error);
        if (sources.bufferGot() < o.rcvbuf)
            say("tickora record: {}\n",
                tk::feed::receiveBufferCapped(sources.bufferGot(), o.rcvbuf));
    }
    std::fflush(stderr);
    const int status = Recorder(o, Feed{ring.get(), ring ? nullptr : &sources}, signals).run();
    close(signals);
    if (status != 0) throw CLI::RuntimeError(status);
}

}  // namespace

void addRecord(CLI::App& app) {
    auto o = std::make_shared<Options>();
    CLI::App* sub = app.add_subcommand(
        "record",
        "Join multicast groups and write every datagram received, with the kernel's receive "
        "time, to a capture (pcap, or pcapng when the name ends in .pcapng)");
    sub->add_option("--group", o->groups, "Multicast group to join (repeat with --port)")
        ->required()
        ->check(addressCheck(true));
    sub->add_option("--port", o->ports, "UDP port of the group given in the same place")
        ->required()
        ->check(CLI::Range(1, 65535));
    sub->add_option("-o,--output", o->output, "Capture file to write")->required();
    sub->add_option("--interface", o->interface,
                    "Address of the interface to receive on (default: the one the kernel routes "
                    "the groups to)")
        ->check(addressCheck(false));
    sub->add_option("--path", o->path,
                    "How to receive: ring (the kernel's packet ring, which needs the privilege to "
                    "capture), socket, or auto: the ring where it can be had")
        ->capture_default_str()
        ->check(CLI::IsMember({"auto", "ring", "socket"}));
    sub->add_flag("--udp-checksum", o->udpChecksum,
                  "Give the frames record makes up a UDP checksum (by default 0: not computed); "
                  "frames from the packet ring are written as they came");
    sub->add_option("--rcvbuf", o->rcvbuf,
                    "Receive buffer (or packet ring) to ask the kernel for, in bytes")
        ->capture_default_str()
        ->check(CLI::Range(uint64_t{4096}, uint64_t{INT32_MAX / 2}));  // booked twice, in an int
    sub->add_option(
           "--rotate-seconds", o->rotateSeconds,
           "Start a new file after this many seconds (files numbered NAME-000001.EXT, ...)")
        ->check(CLI::NonNegativeNumber);
    sub->add_option("--rotate-bytes", o->rotateBytes,
                    "Start a new file once the current one holds more than this many bytes")
        ->check(countCheck());
    sub->add_option("--report-seconds", o->reportSeconds,
                    "Report received, written and dropped datagrams on standard error this often "
                    "(0: only at the end)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    sub->add_option("--flush-seconds", o->flushSeconds,
                    "Hand what was received to the file system at most this long after it came, "
                    "whole records only (0: after every batch)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    sub->add_option("--count", o->count, "Stop after this many datagrams")->check(countCheck());
    sub->add_option("--seconds", o->seconds, "Stop after this many seconds")
        ->check(CLI::NonNegativeNumber);
    sub->callback([o] { run(*o); });
}

}  // namespace tool
