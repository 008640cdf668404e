// Writes the fuzz targets' seed corpus: typical and hostile packets from the
// packet builder (first byte even: the packet as received), a few lists of
// messages for the second input shape, each once for every call a target
// can make, and (in captures/) capture files of such packets for the capture
// reader's target.
//
// Usage: tickora_seed_corpus <directory>
#include <fstream>
#include <string>

#include "feed/address.h"
#include "feed/capture_writer.h"
#include "fuzz_support.h"
#include "support/hostile_packets.h"
#include "support/encoder.h"

namespace {

// Writes the seed once per call 0 to 31, named seed-n-call. It keeps bit 0 (shape) and bit 7
// (debug) of the first byte and puts the call in bits 1-6: first byte 1 with call 5 becomes 1 | 10
// = 11.
void write(const std::string& dir, int n, std::vector<uint8_t> bytes) {
    for (unsigned call = 0; call < fuzz_support::kSeedCalls; ++call) {
        bytes[0] = static_cast<uint8_t>((bytes[0] & 0x81) | fuzz_support::rawPacketByte(call));
        std::ofstream f(dir + "/seed-" + std::to_string(n) + "-" + std::to_string(call),
                        std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// A first byte of 0 is even, so the raw shape, with call 0 and debug off.
std::vector<uint8_t> raw(const test_support::Bytes& packet) {
    std::vector<uint8_t> in = {fuzz_support::rawPacketByte(0)};
    in.insert(in.end(), packet.begin(), packet.end());
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output directory, or the exit status is 2.
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    int n = 0;
    using test_support::MbpRecord;
    using test_support::TickerRecord;
    // The same seeds are written in the F&O layout, then the CM layout.
    for (bool cm : {false, true}) {
        write(dir, n++, raw(test_support::PacketBuilder()
                                .compressed(test_support::mbpMessage({MbpRecord::sample(1), MbpRecord::sample(2)}, cm))
                                .compressed(test_support::tickerMessage({TickerRecord::sample(1)}, cm))
                                .build()));
        // Kind 0 maps to 7208, so this is a one-record market-by-price message.
        write(dir, n++, fuzz_support::messagesInput({test_support::mbpBody({MbpRecord::sample(3)}, cm)}, {0}));
    }
    write(dir, n++, raw(test_support::PacketBuilder()
                            .compressed(test_support::tickerMessage({TickerRecord::sample(4)}, false))
                            .uncompressed(test_support::spotMessage({{"Alpha 50", 512}, {"beta idx", -5}}))
                            .build()));
    test_support::Bytes tickerBody = test_support::tickerMessage({TickerRecord::sample(5), TickerRecord::sample(6)}, false);
    // The first 48 bytes (the 8-byte prefix and 40-byte header) are dropped, because shapePacket
    // wraps each body in a header of its own.
    tickerBody.erase(tickerBody.begin(), tickerBody.begin() + 48);
    test_support::Bytes spotBody = test_support::spotMessage({{"Gamma", 7}});
    spotBody.erase(spotBody.begin(), spotBody.begin() + 48);
    // Kind 1 gives a compressed ticker message; kind 0x82 carries the spot body uncompressed.
    write(dir, n++, fuzz_support::messagesInput({tickerBody, spotBody}, {1, 0x82}));
    // Packets for the capture files: these two, then hostile packets until six in all.
    std::vector<test_support::Bytes> packets = {
        test_support::PacketBuilder().compressed(test_support::mbpMessage({MbpRecord::sample(7)}, false)).build(),
        test_support::PacketBuilder()
            .compressed(test_support::tickerMessage({TickerRecord::sample(8)}, false))
            .uncompressed(test_support::spotMessage({{"Alpha 50", 512}}))
            .build(),
    };
    for (const test_support::Bytes& p : test_support::hostilePackets(2)) {
        write(dir, n++, raw(p));
        if (packets.size() < 6) packets.push_back(p);
    }
    for (size_t i = 0; i < packets.size(); ++i) {
        tk::feed::CaptureWriter w;
        std::string error;
        if (!w.open(dir + "/captures/seed-" + std::to_string(i) + ".pcap", error)) return 1;
        uint32_t group = 0;
        tk::feed::parseAddress("239.1.2.3", group);
        // Capture i holds the packet i % 3 + 1 times, one second apart.
        for (int k = 0; k <= static_cast<int>(i % 3); ++k)
            w.write(1700000000.0 + k, 0xC000020A, group, 40001, 62625, packets[i].data(), packets[i].size());
        // A capture that cannot be opened or closed ends the program with status 1.
        if (!w.close()) return 1;
    }
    return 0;
}
