/*
 * Helpers for the tool's tests: temporary directories removed with their contents, file reads and
 * writes (plain and gzip), and running the tool or any program as a child with its standard
 * streams sent to files, then collecting its exit status, signal and output. Every run goes
 * through runWith; tickora and tickoraWithInput reach it via tickoraWith, which puts the tool's
 * path in front. Each run gets its own TempDir for standard output and error, read back and
 * deleted before runWith returns. The rest builds IPv4/UDP and Ethernet frames by hand, writes
 * them to pcap files through libpcap, writes a two-packet capture with known contents, and splits
 * CSV rows.
 */
#include "tools/tool_support.h"

#include "feed/capture_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <ftw.h>
#include <pcap/pcap.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test_support::tool {

TempDir::TempDir() {
    char dir[] = "/tmp/tickora-tool-XXXXXX";
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a
    // literal.
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    path_ = dir;
}

// FTW_DEPTH visits files before their directory so each directory is empty when removed, and
// FTW_PHYS removes symbolic links without following them; 16 caps the descriptors the walk holds
// open, and the first failing remove stops it.
TempDir::~TempDir() {
    nftw(
        path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// gzclose flushes the compressed stream, so its result is checked along with open and the write;
// any of the three failing throws.
void writeGzip(const std::string& path, const std::string& bytes) {
    gzFile gz = gzopen(path.c_str(), "wb");
    if (!gz || gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())) !=
                   static_cast<int>(bytes.size()) ||
        gzclose(gz) != Z_OK)
        throw std::runtime_error("writing " + path);
}

Outcome tickora(const std::vector<std::string>& args) { return tickoraWith(args, {}); }

Outcome tickoraWithInput(const std::vector<std::string>& args, const std::string& input) {
    Streams streams;
    streams.input = input;
    return tickoraWith(args, streams);
}

Outcome tickoraWith(const std::vector<std::string>& args, const Streams& streams) {
    std::vector<std::string> argv{TICKORA_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return runWith(argv, streams);
}

// The child's standard input is streams.input opened read-only, its output goes to outputFd if one
// is given, else to streams.output or the run's own file, and its error always goes to the run's
// file.
Outcome runWith(const std::vector<std::string>& args, const Streams& streams) {
    TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    std::vector<std::string> argv = args;
    std::vector<char*> cargv;
    // posix_spawnp takes non-const char pointers, so they point into a copy of the arguments,
    // ended by a null pointer.
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, streams.input.c_str(), O_RDONLY, 0);
    if (streams.outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.outputFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1,
                                         streams.output.empty() ? out.c_str() : streams.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // SIGPIPE as asked: its default, or ignored (which a child inherits).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Unless asked to ignore it, the child gets SIGPIPE's default whatever this process does; an
    // ignored signal stays ignored across exec, so to ignore it the parent ignores it just around
    // the spawn and then restores its own handler.
    if (!streams.pipeSignalIgnored) {
        posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    if (streams.pipeSignalIgnored) sigaction(SIGPIPE, &ignore, &before);
    pid_t pid = 0;
    Outcome r;
    const int rc = posix_spawnp(&pid, cargv[0], &actions, &attributes, cargv.data(), environ);
    if (streams.pipeSignalIgnored) sigaction(SIGPIPE, &before, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    // The caller hands the descriptor over; once the child has started, the parent closes its copy
    // so only the child's stays open.
    if (streams.outputFd >= 0) close(streams.outputFd);  // the child holds it now
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit fills status and a signal fills signal; the other keeps Outcome's initial
    // value.
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

// A 20-byte IPv4 header (0x45: version 4, five words) and an 8-byte UDP header come before the
// payload, hence 28: a 100-byte payload gives a total length of 128 and a UDP length of 108.
Bytes ipv4Udp(const Udp& u, const Bytes& payload) {
    Bytes ip;
    const uint16_t total = static_cast<uint16_t>(28 + payload.size());
    ip.push_back(0x45);
    ip.push_back(0);
    putBe16(ip, total);
    putBe16(ip, 7);
    putBe16(ip, u.fragment);
    ip.push_back(64);
    ip.push_back(u.protocol);
    putBe16(ip, 0);  // checksum: readers of captures do not check it
    putBe32(ip, u.source);
    putBe32(ip, u.destination);
    putBe16(ip, u.sourcePort);
    putBe16(ip, u.destinationPort);
    putBe16(ip, static_cast<uint16_t>(8 + payload.size()));
    putBe16(ip, 0);
    ip.insert(ip.end(), payload.begin(), payload.end());
    return ip;
}

Bytes ethernet(uint16_t etherType, const Bytes& payload) {
    Bytes f = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03, 0x02, 0, 0, 0, 0, 1};
    putBe16(f, etherType);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

RawCapture::RawCapture(const std::string& path, int linkType) {
    // A handle with no device only supplies the link type and a 65535-byte snapshot length for the
    // dump file's header; both handles are kept untyped and cast back where used.
    pcap_t* p = pcap_open_dead(linkType, 65535);
    pcap_ = p;
    dumper_ = pcap_dump_open(p, path.c_str());
    if (!dumper_) throw std::runtime_error("pcap_dump_open " + path);
}

RawCapture::~RawCapture() {
    pcap_dump_close(static_cast<pcap_dumper_t*>(dumper_));
    pcap_close(static_cast<pcap_t*>(pcap_));
}

void RawCapture::add(const Bytes& frame, double time, size_t caplen) {
    pcap_pkthdr h{};
    // Rounded to the nearest microsecond before splitting: 1700000000.25 gives 1700000000 seconds
    // and 250000 microseconds. A caplen below the frame's size writes a truncated record whose len
    // still gives the full size.
    const long long micros = static_cast<long long>(time * 1e6 + 0.5);
    h.ts.tv_sec = micros / 1000000;
    h.ts.tv_usec = micros % 1000000;
    h.len = static_cast<bpf_u_int32>(frame.size());
    h.caplen = static_cast<bpf_u_int32>(std::min(caplen, frame.size()));
    pcap_dump(static_cast<u_char*>(dumper_), &h, frame.data());
}

// The first packet's spot names hold a comma and quotes and one value is negative, which exercises
// CSV quoting and signs; the second packet carries one record and a message with code 7201.
Bytes knownPacket(int n, bool cm) {
    PacketBuilder b;
    if (n == 1) {
        b.compressed(mbpMessage({MbpRecord::sample(1), MbpRecord::sample(2)}, cm));
        b.compressed(tickerMessage({TickerRecord::sample(3), TickerRecord::sample(4)}, cm));
        b.uncompressed(spotMessage({{"ALPHA INDEX", 512}, {"Beta, \"Idx\"", -5}}));
    } else {
        b.compressed(mbpMessage({MbpRecord::sample(3)}, cm));
        b.compressed(message(7201, {0, 0}));
    }
    return b.build();
}

void writeKnownCapture(const std::string& path, bool cm) {
    tk::feed::CaptureWriter w;
    std::string error;
    if (!w.open(path, error)) throw std::runtime_error(error);
    // Ten milliseconds apart, to the group and port that synth uses by default.
    const double times[] = {1700000000.25, 1700000000.26};
    for (int n = 1; n <= 2; ++n) {
        const Bytes p = knownPacket(n, cm);
        w.write(times[n - 1], 0xC0000201, 0xEF010203, 5000, 62625, p.data(), p.size());
    }
    if (!w.close()) throw std::runtime_error("writing " + path);
}

// A quote anywhere opens quoting, a doubled quote inside it gives one quote, and commas inside
// stay in the field: a,"b,""c""" splits into a and b,"c. An empty line gives one empty field.
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += '"', ++i;
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops each newline, so a final newline adds no empty line: "a\nb\n" gives a and b,
    // while a blank line between others stays as an empty entry.
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace test_support::tool
