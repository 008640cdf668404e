// Live reception on loopback, two measures, datagrams of a synthesized
// sample sent to a multicast group by this program:
//
// Drain/...: how fast a receiver takes datagrams, none dropped. 200,000
//   datagrams are queued on its socket (a buffer large enough for all)
//   while it is held still, then it is let go and timed until its socket is
//   empty. The sender's speed plays no part: on loopback the sender does
//   the kernel's delivery work and is slower than any receiver. Each rate
//   is also given as a ratio to the bare loop's, measured in the same run.
//     Bare_recvmmsg                batches into a buffer, nothing else
//     Bare_recvmmsg_write          the same, each batch's payloads then
//                                  copied into a 1 MiB buffer written to a
//                                  file under /dev/shm as it fills: the
//                                  least a recorder that copies what it
//                                  receives into a write buffer pays
//     Record_ring                  `tickora record` to a file under /dev/shm,
//                                  through the packet ring (its default
//                                  where it may capture), timed until its
//                                  report (every millisecond) says it has
//                                  written them all
//     Record_socket                the same with --path socket
//     Listen                       `tickora listen --rcvbuf`
//     Python_listen                `tickora.listen(..., rcvbuf=)`, every
//                                  record taken from its generator
//     Python_listen_batches        `tickora.listen_batches(..., rcvbuf=)`,
//                                  every batch taken
//     recvData_GetLTP_GetMBP,      the library's receive path through its
//     RecvDataAndProcessMBP        exports, debug off, its socket's buffer
//                                  enlarged from here
// Sustained/...: the highest rate, of a ladder of steady rates sent for two
//   seconds each, at which a receiver drops nothing, with its socket as it
//   comes: the library's receive path at the kernel's default buffer,
//   record's, listen's and Python's at their defaults. A receiver that
//   keeps up with the fastest the sender can send is marked so.
//
// Queuing 200,000 datagrams needs a receive buffer beyond the kernel's cap,
// which only a process with CAP_NET_ADMIN may set (run it as root). It
// sends multicast, so it runs only in a private network namespace whose
// one interface is loopback (scripts/load.sh makes one and runs it).
// The Sustained benchmarks run first: the Drain ones enlarge the library's
// socket, which lasts as long as the process.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/only_loopback.h"
#include "feed/capture_reader.h"
#include "feed/reception.h"
#include "tickora/tickora.h"
#include "tools/live/live_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using test_support::live::await;
using test_support::live::number;
using test_support::live::queued;
using test_support::live::slurp;

constexpr const char* kTool = TICKORA_TOOL;
constexpr const char* kGroup = "239.192.30.1";
constexpr uint32_t kGroupAddress = 0xEFC01E01;
constexpr uint64_t kQueued = 200000;
constexpr uint64_t kLargeBuffer = INT32_MAX / 2;
constexpr double kStepSeconds = 2;
// The steady rates tried, datagrams per second.
const std::vector<double> kRates = {2500,   5000,   7500,   10000,  12500,  15000,  17500,  20000,
                                    25000,  30000,  40000,  50000,  60000,  80000,  100000, 125000,
                                    150000, 200000, 250000, 300000, 400000, 500000, 650000, 800000};

// Sockets joined to kGroup.
int members() { return test_support::live::joined(kGroup); }

// The sample: a capture made by `tickora synth`, its payloads in memory.
const std::vector<Bytes>& sample() {
    static const std::vector<Bytes> packets = [] {
        char dir[] = "/tmp/tickora-receive-bench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        const std::string path = std::string(dir) + "/sample.pcap";
        const std::string command =
            std::string(kTool) + " synth --packets 5000 " + path + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) std::abort();
        tk::feed::CaptureReader r;
        std::string error;
        if (!r.open(path, error)) std::abort();
        std::vector<Bytes> all;
        tk::feed::Datagram d{};
        while (r.next(d)) all.emplace_back(d.payload, d.payload + d.size);
        std::remove(path.c_str());
        rmdir(dir);
        return all;
    }();
    return packets;
}

// Sends `count` datagrams of the sample, in turn, to kGroup:port at `rate`
// a second (0: as fast as it can), in batches of those due; returns the
// rate reached.
double send(uint16_t port, double rate, uint64_t count) {
    const std::vector<Bytes>& packets = sample();
    const int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    const unsigned char ttl = 0;
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kGroupAddress);
    to.sin_port = htons(port);
    constexpr unsigned kBatch = 32;
    mmsghdr msgs[kBatch];
    iovec iov[kBatch];
    uint64_t k = 0;
    const auto start = Clock::now();
    while (k < count) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const uint64_t due =
            rate > 0 ? std::min<uint64_t>(count, static_cast<uint64_t>(elapsed * rate) + 1) : count;
        if (due <= k) {
            const double wait = static_cast<double>(k) / rate - elapsed;
            if (wait > 200e-6)
                std::this_thread::sleep_for(std::chrono::duration<double>(wait - 100e-6));
            continue;
        }
        const unsigned n = static_cast<unsigned>(std::min<uint64_t>(due - k, kBatch));
        for (unsigned i = 0; i < n; ++i) {
            const Bytes& p = packets[(k + i) % packets.size()];
            iov[i] = {const_cast<uint8_t*>(p.data()), p.size()};
            msgs[i].msg_hdr = {};
            msgs[i].msg_hdr.msg_name = &to;
            msgs[i].msg_hdr.msg_namelen = sizeof to;
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = sendmmsg(s, msgs, n, 0);
        if (sent > 0) k += static_cast<uint64_t>(sent);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(s);
    return static_cast<double>(count) / seconds;
}

struct Outcome {
    uint64_t received = 0, dropped = 0;
};

// A receiver under test. Free running: begin(), then end() once the sender
// is done. Held: hold() readies it, its buffer large, not receiving;
// release() lets it go, drained() says when it has taken all; end().
class Receiver {
public:
    virtual ~Receiver() = default;
    virtual bool begin() = 0;
    virtual bool hold() = 0;
    virtual void release() = 0;
    virtual bool drained() = 0;
    // Counts from begin() or hold(), once `sent` datagrams were sent.
    virtual Outcome end(uint64_t sent) = 0;
};

// `tickora ARGS...` (given a directory of its own under /dev/shm), or
// another program's command line, held with SIGSTOP, ended with an
// interrupt once its socket is empty; drained then, or, when `reported`
// (record reporting every millisecond), once its report says it has
// written every datagram; its counts read from its summary (on standard
// output or standard error).
class ToolReceiver : public Receiver {
public:
    ToolReceiver(uint16_t port,
                 const std::function<std::vector<std::string>(const std::string&)>& args,
                 std::string receivedPattern, std::string droppedPattern, bool reported = false,
                 std::string program = kTool)
        : port_(port),
          reported_(reported),
          program_(std::move(program)),
          receivedPattern_(std::move(receivedPattern)),
          droppedPattern_(std::move(droppedPattern)) {
        char dir[] = "/dev/shm/tickora-receive-bench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        dir_ = dir;
        args_ = args(dir_);
    }
    ~ToolReceiver() override {
        for (const char* f : {"/out", "/err", "/recorded.pcap"}) std::remove((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }
    std::string file(const char* name) const { return dir_ + "/" + name; }

    bool begin() override {
        std::remove(file("recorded.pcap").c_str());
        std::vector<std::string> args = args_;
        args.insert(args.begin(), program_);
        const int before = members();
        pid_ = test_support::live::start(args, file("out"), file("err"));
        return pid_ > 0 && await([&] { return members() > before; });
    }

    bool hold() override { return begin() && kill(pid_, SIGSTOP) == 0; }
    void release() override { kill(pid_, SIGCONT); }
    bool drained() override {
        if (!reported_) return queued(port_) == 0;
        return slurp(file("err")).find(kAllWritten) != std::string::npos;
    }

    Outcome end(uint64_t) override {
        await([&] { return queued(port_) == 0; });
        kill(pid_, SIGINT);
        test_support::live::finish(pid_);
        const std::string summary = slurp(file("out")) + slurp(file("err"));
        return Outcome{number(summary, receivedPattern_), number(summary, droppedPattern_)};
    }

private:
    inline static const std::string kAllWritten =
        "written " + std::to_string(kQueued) + ", dropped";
    uint16_t port_;
    bool reported_;
    std::string program_;
    std::vector<std::string> args_;
    std::string receivedPattern_, droppedPattern_, dir_;
    pid_t pid_ = 0;
};

// A receive loop on a thread here: `once` receives one datagram or a batch
// and returns how many (less than 1 when interrupted). Held, it takes one
// datagram and waits before the next. It stops once every datagram sent is
// received or dropped, interrupted in its receive by a signal that does
// nothing else.
std::atomic<bool> gStop{false};
void onWake(int) {}

class ThreadReceiver : public Receiver {
public:
    ThreadReceiver(uint16_t port, std::function<int()> once, std::function<int()> socket)
        : port_(port), once_(std::move(once)), socket_(std::move(socket)) {
        struct sigaction a {};  // no SA_RESTART: the receive returns
        a.sa_handler = onWake;
        sigaction(SIGUSR1, &a, nullptr);
    }

    bool begin() override { return start(false); }

    bool hold() override {
        if (!start(true)) return false;
        send(port_, 0, 1);
        if (!await([&] { return received_ == 1; })) return false;
        received_ = 0;
        return tk::feed::setReceiveBuffer(fd_, kLargeBuffer) == kLargeBuffer &&
               tk::feed::kernelDrops(fd_, dropsBefore_);
    }
    void release() override { gate_ = true; }
    bool drained() override { return received_ >= want_; }

    Outcome end(uint64_t sent) override {
        Outcome o;
        await([&] { return queued(port_) == 0; });
        uint64_t drops = dropsBefore_;
        tk::feed::kernelDrops(fd_, drops);
        o.dropped = drops - dropsBefore_;
        await([&] { return received_ + o.dropped >= sent; }, 5);
        gStop = true;
        while (!done_) {
            pthread_kill(thread_.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        thread_.join();
        o.received = received_;
        return o;
    }
    void expect(uint64_t count) { want_ = count; }

private:
    bool start(bool held) {
        gStop = false;
        received_ = 0;
        done_ = false;
        gate_ = !held;
        // A socket made by the first receive (the library's) is there once
        // one more socket has joined the group.
        const bool made = socket_() >= 0;
        const int before = members();
        thread_ = std::thread([this] {
            while (!gStop) {
                const int n = once_();
                if (gStop) break;
                if (n > 0) received_ += static_cast<uint64_t>(n);
                while (!gate_ && !gStop) std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            done_ = true;
        });
        if (!made && !await([&] { return members() > before; })) return false;
        fd_ = socket_();
        return fd_ >= 0 && tk::feed::kernelDrops(fd_, dropsBefore_);
    }

    uint16_t port_;
    std::function<int()> once_, socket_;
    std::thread thread_;
    std::atomic<uint64_t> received_{0};
    std::atomic<bool> done_{false}, gate_{true};
    uint64_t want_ = 0;
    int fd_ = -1;
    uint64_t dropsBefore_ = 0;
};

std::string text(uint64_t v) { return v == UINT64_MAX ? "?" : std::to_string(v); }

// The highest steady rate received without a drop.
void sustained(benchmark::State& state, const char* name, uint16_t port, Receiver& r) {
    sample();
    double best = 0;
    bool senderLimited = false;
    std::string steps;
    for (double rate : kRates) {
        const uint64_t count = static_cast<uint64_t>(rate * kStepSeconds);
        if (!r.begin()) {
            state.SkipWithError("the receiver did not start");
            return;
        }
        const double reached = send(port, rate, count);
        const Outcome o = r.end(count);
        steps += "  " + std::to_string(static_cast<uint64_t>(rate)) + "/s: sent " +
                 std::to_string(count) + " at " + std::to_string(static_cast<uint64_t>(reached)) +
                 "/s, received " + text(o.received) + ", dropped " + text(o.dropped) + "\n";
        if (o.dropped != 0 || o.received != count) break;
        best = reached;
        if (reached < 0.95 * rate) {
            senderLimited = true;
            break;
        }
    }
    std::cerr << name << ":\n" << steps;
    for (auto _ : state) state.SetIterationTime(best > 0 ? 1 / best : 1);
    state.counters["datagrams_per_s"] = best;
    state.counters["sender_limited"] = senderLimited;
}

// The rate at which a held receiver takes kQueued datagrams queued for it:
// the fastest of three rounds, the one least disturbed by whatever else
// the machine is doing.
void drain(benchmark::State& state, const char* name, uint16_t port, Receiver& r) {
    sample();
    double fastest = 0;
    for (int round = 0; round < 3; ++round) {
        if (!r.hold()) {
            state.SkipWithError(
                "the receiver did not start, or its buffer could not be enlarged "
                "(which needs CAP_NET_ADMIN)");
            return;
        }
        send(port, 0, kQueued);
        const uint64_t bytes = queued(port);
        const auto start = Clock::now();
        r.release();
        // Looked at every millisecond, taking little of the machine from
        // the receiver.
        await([&] { return r.drained(); }, 60, 1e-3);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const Outcome o = r.end(kQueued);
        std::cerr << name << ": " << kQueued << " datagrams (" << bytes << " bytes queued) in "
                  << seconds << " s; received " << text(o.received) << ", dropped "
                  << text(o.dropped) << "\n";
        if (o.dropped != 0 || o.received != kQueued) {
            state.SkipWithError("datagrams were lost: the buffer did not hold them all");
            return;
        }
        fastest = std::max(fastest, kQueued / seconds);
    }
    for (auto _ : state) state.SetIterationTime(1 / fastest);
    state.counters["datagrams_per_s"] = fastest;
}

constexpr uint16_t kBarePort = 62101, kRecordPort = 62102, kListenPort = 62103,
                   kFloorPort = 62105, kPythonPort = 62106;
// The library's receive socket is the process's own, made by the first
// receive on this port; all its benchmarks use it.
constexpr uint16_t kLibraryPort = 62104;

// record on its default path, or on `path`; with `large`, a buffer for
// the whole burst and a report every millisecond.
ToolReceiver recordReceiver(bool large, const char* path = nullptr) {
    return ToolReceiver(
        kRecordPort,
        [large, path](const std::string& dir) {
            std::vector<std::string> args = {
                "record", "--group", kGroup, "--port", std::to_string(kRecordPort),
                "-o",     dir + "/recorded.pcap", "--report-seconds", large ? "0.001" : "0"};
            if (large) args.insert(args.end(), {"--rcvbuf", std::to_string(kLargeBuffer)});
            if (path) args.insert(args.end(), {"--path", path});
            return args;
        },
        R"(received (\d+) datagrams)", R"(dropped (\d+))", large);
}

ToolReceiver listenReceiver(bool large) {
    return ToolReceiver(
        kListenPort,
        [large](const std::string&) {
            std::vector<std::string> args = {"listen", "--group", kGroup, "--port",
                                             std::to_string(kListenPort)};
            if (large) args.insert(args.end(), {"--rcvbuf", std::to_string(kLargeBuffer)});
            return args;
        },
        R"(received (\d+) packets)", R"((\d+) dropped by the kernel)");
}

// Python's tickora.listen or listen_batches (`reader`) from the source
// tree, through Debian's python3: all it yields taken; its closing summary
// on standard error.
ToolReceiver pythonListenReceiver(const std::string& reader, bool large) {
    return ToolReceiver(
        kPythonPort,
        [reader, large](const std::string&) {
            const std::string code =
                std::string("import sys; sys.path.insert(0, '") + TICKORA_PYTHON_DIR +
                "'); import tickora\nfor _ in tickora." + reader + "('" + kGroup + "', " +
                std::to_string(kPythonPort) + ", rcvbuf=" +
                std::to_string(large ? kLargeBuffer : 0) + "): pass\n";
            return std::vector<std::string>{"-c", code};
        },
        R"(received (\d+) datagrams)", R"((\d+) dropped by the kernel)", false,
        "/usr/bin/python3");
}

ThreadReceiver recvDataReceiver() {
    bench_support::quiet();
    static char packet[TICKORA_PACKET_CAPACITY], scratch[TICKORA_SCRATCH_CAPACITY];
    static int32_t ltp[TICKORA_LTP_TABLE_ELEMENTS];
    static unsigned char depth[TICKORA_DEPTH_TABLE_BYTES];
    return ThreadReceiver(
        kLibraryPort,
        [] {
            recvData(kLibraryPort, kGroup, packet, 0);
            GetLTP(packet, scratch, 7208, 0, 0, ltp);
            GetMBP(packet, scratch, 7208, 0, 0, depth);
            return 1;
        },
        [] { return tk::feed::boundUdpSocket(kLibraryPort); });
}

ThreadReceiver recvAndProcessReceiver() {
    bench_support::quiet();
    static unsigned char records[TICKORA_TKTABLE_CAPACITY];
    return ThreadReceiver(
        kLibraryPort,
        [] {
            RecvDataAndProcessMBP(kLibraryPort, kGroup, 7208, reinterpret_cast<TKTABLE*>(records),
                                  0, 0, 0);
            return 1;
        },
        [] { return tk::feed::boundUdpSocket(kLibraryPort); });
}

void SustainedListen(benchmark::State& state) {
    ToolReceiver r = listenReceiver(false);
    sustained(state, "Sustained/Listen", kListenPort, r);
}
void SustainedPythonListen(benchmark::State& state) {
    ToolReceiver r = pythonListenReceiver("listen", false);
    sustained(state, "Sustained/Python_listen", kPythonPort, r);
}
void SustainedPythonBatches(benchmark::State& state) {
    ToolReceiver r = pythonListenReceiver("listen_batches", false);
    sustained(state, "Sustained/Python_listen_batches", kPythonPort, r);
}
void SustainedRecvData(benchmark::State& state) {
    ThreadReceiver r = recvDataReceiver();
    sustained(state, "Sustained/recvData_GetLTP_GetMBP", kLibraryPort, r);
}
void SustainedRecvAndProcess(benchmark::State& state) {
    ThreadReceiver r = recvAndProcessReceiver();
    sustained(state, "Sustained/RecvDataAndProcessMBP", kLibraryPort, r);
}
void SustainedRecord(benchmark::State& state) {
    ToolReceiver r = recordReceiver(false);
    sustained(state, "Sustained/Record_tmpfs", kRecordPort, r);
}

// Its own socket on the group; nothing but batched receives into 64 slots
// of 64 KiB, as record takes them, and with `writes` the payloads copied
// out and written to a file, as record writes them (without their frames).
void drainBare(benchmark::State& state, bool writes) {
    const uint16_t port = writes ? kFloorPort : kBarePort;
    const int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kGroupAddress);
    a.sin_port = htons(port);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ip_mreq join{};
    join.imr_multiaddr.s_addr = htonl(kGroupAddress);
    setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);

    char path[] = "/dev/shm/tickora-receive-bench-floor-XXXXXX";
    const int file = writes ? mkstemp(path) : -1;
    if (writes && file < 0) std::abort();
    constexpr unsigned kBatch = 64;
    constexpr size_t kSlot = 65536;
    std::vector<uint8_t> data(kBatch * kSlot), out(size_t{1} << 20);
    size_t used = 0;
    std::vector<mmsghdr> msgs(kBatch);
    std::vector<iovec> iov(kBatch);
    ThreadReceiver r(
        port,
        [&] {
            for (unsigned i = 0; i < kBatch; ++i) {
                iov[i] = {data.data() + i * kSlot, kSlot};
                msgs[i].msg_hdr = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = recvmmsg(s, msgs.data(), kBatch, MSG_WAITFORONE, nullptr);
            for (int i = 0; writes && i < n; ++i) {
                if (used + msgs[i].msg_len > out.size()) {
                    if (write(file, out.data(), used) != static_cast<ssize_t>(used)) std::abort();
                    used = 0;
                }
                std::memcpy(out.data() + used, iov[i].iov_base, msgs[i].msg_len);
                used += msgs[i].msg_len;
            }
            return n;
        },
        [s] { return s; });
    r.expect(kQueued);
    drain(state, writes ? "Drain/Bare_recvmmsg_write" : "Drain/Bare_recvmmsg", port, r);
    close(s);
    if (writes) {
        close(file);
        std::remove(path);
    }
}
void DrainBare(benchmark::State& state) { drainBare(state, false); }
void DrainBareWrite(benchmark::State& state) { drainBare(state, true); }
void DrainRecordRing(benchmark::State& state) {
    ToolReceiver r = recordReceiver(true, "ring");
    drain(state, "Drain/Record_ring", kRecordPort, r);
}
void DrainRecordSocket(benchmark::State& state) {
    ToolReceiver r = recordReceiver(true, "socket");
    drain(state, "Drain/Record_socket", kRecordPort, r);
}
void DrainListen(benchmark::State& state) {
    ToolReceiver r = listenReceiver(true);
    drain(state, "Drain/Listen", kListenPort, r);
}
void DrainPythonListen(benchmark::State& state) {
    ToolReceiver r = pythonListenReceiver("listen", true);
    drain(state, "Drain/Python_listen", kPythonPort, r);
}
void DrainPythonBatches(benchmark::State& state) {
    ToolReceiver r = pythonListenReceiver("listen_batches", true);
    drain(state, "Drain/Python_listen_batches", kPythonPort, r);
}
void DrainRecvData(benchmark::State& state) {
    ThreadReceiver r = recvDataReceiver();
    r.expect(kQueued);
    drain(state, "Drain/recvData_GetLTP_GetMBP", kLibraryPort, r);
}
void DrainRecvAndProcess(benchmark::State& state) {
    ThreadReceiver r = recvAndProcessReceiver();
    r.expect(kQueued);
    drain(state, "Drain/RecvDataAndProcessMBP", kLibraryPort, r);
}

#define RATE_BENCHMARK(f, name) BENCHMARK(f)->Name(name)->Iterations(1)->UseManualTime()
RATE_BENCHMARK(SustainedListen, "Sustained/Listen");
RATE_BENCHMARK(SustainedPythonListen, "Sustained/Python_listen");
RATE_BENCHMARK(SustainedPythonBatches, "Sustained/Python_listen_batches");
RATE_BENCHMARK(SustainedRecvData, "Sustained/recvData_GetLTP_GetMBP");
RATE_BENCHMARK(SustainedRecvAndProcess, "Sustained/RecvDataAndProcessMBP");
RATE_BENCHMARK(SustainedRecord, "Sustained/Record_tmpfs");
RATE_BENCHMARK(DrainBare, "Drain/Bare_recvmmsg");
RATE_BENCHMARK(DrainBareWrite, "Drain/Bare_recvmmsg_write");
RATE_BENCHMARK(DrainRecordRing, "Drain/Record_ring");
RATE_BENCHMARK(DrainRecordSocket, "Drain/Record_socket");
RATE_BENCHMARK(DrainListen, "Drain/Listen");
RATE_BENCHMARK(DrainPythonListen, "Drain/Python_listen");
RATE_BENCHMARK(DrainPythonBatches, "Drain/Python_listen_batches");
RATE_BENCHMARK(DrainRecvData, "Drain/recvData_GetLTP_GetMBP");
RATE_BENCHMARK(DrainRecvAndProcess, "Drain/RecvDataAndProcessMBP");

// The rates, and the drain rates as ratios to the bare loop's.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions, the fastest run of each.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const auto rate = r.counters.find("datagrams_per_s");
            if (r.run_type != Run::RT_Iteration || rate == r.counters.end()) continue;
            const auto limited = r.counters.find("sender_limited");
            const Row row{r.run_name.function_name, rate->second.value,
                          limited != r.counters.end() && limited->second.value != 0};
            auto same = std::find_if(rows_.begin(), rows_.end(),
                                     [&](const Row& o) { return o.name == row.name; });
            if (same == rows_.end())
                rows_.push_back(row);
            else if (row.rate > same->rate)
                *same = row;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double bare = 0, floor = 0;
        for (const Row& r : rows_) {
            if (r.name == "Drain/Bare_recvmmsg") bare = r.rate;
            if (r.name == "Drain/Bare_recvmmsg_write") floor = r.rate;
        }
        std::fprintf(stderr, "\nDatagrams per second received without a drop:\n");
        for (const Row& r : rows_) {
            std::fprintf(stderr, "  %-34s %9.0f", r.name.c_str(), r.rate);
            if (r.name.rfind("Drain/", 0) == 0 && bare > 0)
                std::fprintf(stderr, "  %.2f of the bare loop", r.rate / bare);
            if (r.name.rfind("Drain/Record_", 0) == 0 && floor > 0)
                std::fprintf(stderr, ", %.2f of the floor", r.rate / floor);
            if (r.senderLimited) std::fprintf(stderr, "  (all the sender could send)");
            std::fprintf(stderr, "\n");
        }
    }

private:
    struct Row {
        std::string name;
        double rate;
        bool senderLimited;
    };
    std::vector<Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!test_support::requireOnlyLoopback("tickora_receive_bench", "scripts/load.sh")) return 1;
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
