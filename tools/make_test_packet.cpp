// Writes the source of the receivers' test packet: 512 bytes, tag 0x02, one
// compressed block of 262 bytes whose LZO1Z stream decompresses to a
// 476-byte market-by-price message (one F&O record, then 212 bytes the
// record count does not cover), the rest of the 512 bytes zero.
//
// The stream's length depends on the bytes compressed, so the bytes behind
// the record start with as many pseudo-random ones as make it 262 bytes.
//
// Usage: tickora_make_test_packet <output .cpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>

#include "synth/packet_builder.h"

namespace {

constexpr size_t kPacketSize = 512;
constexpr size_t kMessageSize = 476;
constexpr size_t kStreamSize = 262;

tk::synth::Bytes messageWith(size_t randomBytes) {
    tk::synth::MbpRecord record = tk::synth::MbpRecord::sample(1);
    record.token = 35001;
    tk::synth::Bytes body = tk::synth::mbpBody({record}, false);
    std::mt19937 rng(476);
    for (size_t i = 0; body.size() < kMessageSize - 48; ++i)
        body.push_back(i < randomBytes ? static_cast<uint8_t>(rng()) : 0);
    return tk::synth::message(7208, body);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tickora_make_test_packet <output .cpp>\n";
        return 2;
    }
    tk::synth::Bytes packet;
    for (size_t randomBytes = 0; randomBytes <= kMessageSize && packet.empty(); ++randomBytes) {
        const tk::synth::Bytes message = messageWith(randomBytes);
        if (tk::synth::lzo1z(message).size() == kStreamSize)
            packet = tk::synth::PacketBuilder().tag('\x02').compressed(message).build();
    }
    if (packet.empty()) {
        std::cerr << "tickora_make_test_packet: no message compresses to " << kStreamSize << " bytes\n";
        return 1;
    }
    packet.resize(kPacketSize, 0);

    std::ofstream out(argv[1]);
    out << "// The receivers' test packet. Written by tools/make_test_packet.cpp; do not edit.\n"
           "#include \"exports/net/test_packet.h\"\n\nnamespace tk {\n\nuint8_t kTestPacket["
        << kPacketSize << "] = {";
    for (size_t i = 0; i < packet.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", packet[i]);
        out << (i % 12 == 0 ? "\n   " : "") << ' ' << hex;
    }
    out << "\n};\n\n}  // namespace tk\n";
    return out ? 0 : 1;
}
