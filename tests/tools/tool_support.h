// Runs the built tickora command and keeps what it wrote; makes the frames
// and captures the tool tests feed it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/encoder.h"

namespace test_support::tool {

struct Outcome {
    int status = -1;  // exit status, -1 when it did not exit
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string out, err;
    bool exited(int s) const { return signal == 0 && status == s; }
};

// Runs `tickora args...` with standard output and error kept apart.
Outcome tickora(const std::vector<std::string>& args);
// The same with standard input read from `input`.
Outcome tickoraWithInput(const std::vector<std::string>& args, const std::string& input);

// Where a run's standard streams go, for the runs that are not plain.
struct Streams {
    std::string input = "/dev/null";
    std::string output;     // a file to write standard output to (Outcome.out stays empty)
    int outputFd = -1;      // or a descriptor, such as a pipe's end
    bool pipeSignalIgnored = false;  // SIGPIPE ignored on the way in, as some parents leave it
};
Outcome tickoraWith(const std::vector<std::string>& args, const Streams& streams);
// Runs `argv` (a program found on PATH) as tickoraWith runs the tool.
Outcome runWith(const std::vector<std::string>& argv, const Streams& streams);

// A directory of its own for one test, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// `bytes` gzipped, as gzip writes them.
void writeGzip(const std::string& path, const std::string& bytes);

// An IPv4/UDP datagram, by hand (not through the tool's writer).
struct Udp {
    uint32_t source = 0xC0000201, destination = 0xEF010203;  // 192.0.2.1 to 239.1.2.3
    uint16_t sourcePort = 5000, destinationPort = 62625;
    uint16_t fragment = 0;  // flags and fragment offset field
    uint8_t protocol = 17;
};
Bytes ipv4Udp(const Udp& u, const Bytes& payload);
Bytes ethernet(uint16_t etherType, const Bytes& payload);

// A pcap file of frames of one link type, each with its capture length
// (which may cut the frame) and time.
class RawCapture {
public:
    RawCapture(const std::string& path, int linkType);
    ~RawCapture();
    void add(const Bytes& frame, double time = 1700000000.0, size_t caplen = SIZE_MAX);

private:
    void* pcap_;
    void* dumper_;
};

// The known capture: packet 1 at 1700000000.25 s holds two market-by-price
// records (samples 1 and 2), two ticker records (samples 3 and 4) and, in an
// uncompressed last block, the spot prices ALPHA INDEX 512 and `Beta, "Idx"`
// -5; packet 2, 10 ms later, one market-by-price record (sample 3) and a
// 7201 message of no records. Both go from 192.0.2.1:5000 to
// 239.1.2.3:62625, written through the tool's capture writer.
void writeKnownCapture(const std::string& path, bool cmLayout);
Bytes knownPacket(int n, bool cmLayout);

// The columns of one CSV line (quoted fields unquoted).
std::vector<std::string> csvFields(const std::string& line);
std::vector<std::string> lines(const std::string& text);

}  // namespace test_support::tool
