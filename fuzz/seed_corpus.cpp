// Writes the fuzz targets' seed corpus: typical and hostile packets from the
// packet builder (first byte even: the packet as received), a few lists of
// messages for the second input shape, each once for every call a target
// can make, and (in captures/) capture files of such packets for the capture
// reader's target.
//
// Usage: tickora_seed_corpus <directory>
#include <fstream>
#include <string>

#include "capture/capture.h"
#include "fuzz_support.h"
#include "support/hostile_packets.h"
#include "support/packet_builder.h"

namespace {

void write(const std::string& dir, int n, std::vector<uint8_t> bytes) {
    for (unsigned call = 0; call < tkf::kSeedCalls; ++call) {
        bytes[0] = static_cast<uint8_t>((bytes[0] & 0x81) | tkf::rawPacketByte(call));
        std::ofstream f(dir + "/seed-" + std::to_string(n) + "-" + std::to_string(call),
                        std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

std::vector<uint8_t> raw(const tkt::Bytes& packet) {
    std::vector<uint8_t> in = {tkf::rawPacketByte(0)};
    in.insert(in.end(), packet.begin(), packet.end());
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    int n = 0;
    using tkt::MbpRecord;
    using tkt::TickerRecord;
    for (bool cm : {false, true}) {
        write(dir, n++, raw(tkt::PacketBuilder()
                                .compressed(tkt::mbpMessage({MbpRecord::sample(1), MbpRecord::sample(2)}, cm))
                                .compressed(tkt::tickerMessage({TickerRecord::sample(1)}, cm))
                                .build()));
        write(dir, n++, tkf::messagesInput({tkt::mbpBody({MbpRecord::sample(3)}, cm)}, {0}));
    }
    write(dir, n++, raw(tkt::PacketBuilder()
                            .compressed(tkt::tickerMessage({TickerRecord::sample(4)}, false))
                            .uncompressed(tkt::spotMessage({{"Alpha 50", 512}, {"beta idx", -5}}))
                            .build()));
    tkt::Bytes tickerBody = tkt::tickerMessage({TickerRecord::sample(5), TickerRecord::sample(6)}, false);
    tickerBody.erase(tickerBody.begin(), tickerBody.begin() + 48);
    tkt::Bytes spotBody = tkt::spotMessage({{"Gamma", 7}});
    spotBody.erase(spotBody.begin(), spotBody.begin() + 48);
    write(dir, n++, tkf::messagesInput({tickerBody, spotBody}, {1, 0x82}));
    std::vector<tkt::Bytes> packets = {
        tkt::PacketBuilder().compressed(tkt::mbpMessage({MbpRecord::sample(7)}, false)).build(),
        tkt::PacketBuilder()
            .compressed(tkt::tickerMessage({TickerRecord::sample(8)}, false))
            .uncompressed(tkt::spotMessage({{"Alpha 50", 512}}))
            .build(),
    };
    for (const tkt::Bytes& p : tkt::hostilePackets(2)) {
        write(dir, n++, raw(p));
        if (packets.size() < 6) packets.push_back(p);
    }
    for (size_t i = 0; i < packets.size(); ++i) {
        tkc::CaptureWriter w;
        std::string error;
        if (!w.open(dir + "/captures/seed-" + std::to_string(i) + ".pcap", error)) return 1;
        uint32_t group = 0;
        tkc::parseAddress("239.1.2.3", group);
        for (int k = 0; k <= static_cast<int>(i % 3); ++k)
            w.write(1700000000.0 + k, 0xC000020A, group, 40001, 62625, packets[i].data(), packets[i].size());
        if (!w.close()) return 1;
    }
    return 0;
}
