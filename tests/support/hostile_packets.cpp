#include "support/hostile_packets.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include "tickora/tickora.h"

namespace test_support {

std::vector<MbpRecord> repeatingMbpRecords(int n) {
    std::vector<MbpRecord> r;
    for (int i = 0; i < n; ++i) r.push_back(MbpRecord::sample(i % 4));
    return r;
}

std::vector<TickerRecord> repeatingTickerRecords(int n) {
    std::vector<TickerRecord> r;
    for (int i = 0; i < n; ++i) r.push_back(TickerRecord::sample(i % 8));
    return r;
}

Stream streamOfSize(size_t size, const Bytes& noise) {
    // Incompressible bytes grow by their own number when compressed, so a
    // few corrections find the size.
    size_t n = std::min(size, noise.size());
    for (int i = 0; i < 16 && n > 0; ++i) {
        const Bytes m = message(7208, Bytes(noise.begin(), noise.begin() + n));
        const Bytes s = lzo1z(m);
        if (s.size() == size) return {s, m.size()};
        n = s.size() < size ? n + 1 + (size - s.size()) / 2 : n - 1 - (s.size() - size) / 2;
    }
    throw std::runtime_error("no stream of " + std::to_string(size) + " bytes");
}

std::vector<Bytes> hostilePackets(int junkRounds) {
    std::vector<Bytes> packets;
    // Absurd counts and lengths.
    packets.push_back(PacketBuilder().blockCount(32767).rawBlock(0xFFFF, Bytes(100, 0x42)).build());
    packets.push_back(
        PacketBuilder().blockCount(32767).empty().rawBlock(0x7FF0, Bytes(10, 0)).build());
    // A block whose data ends exactly at the packet capacity.
    packets.push_back(PacketBuilder().rawBlock(TICKORA_PACKET_CAPACITY - 6, {}).build());
    PacketBuilder tiny;
    for (int i = 0; i < 2000; ++i) tiny.rawBlock(3, {0x11, 0x00, 0x00});
    packets.push_back(tiny.blockCount(32767).build());

    // Streams that do not decompress.
    std::mt19937 rng(7208);
    for (int round = 0; round < junkRounds; ++round) {
        PacketBuilder b;
        for (int blk = 0; blk < 6; ++blk) {
            Bytes junk(1 + rng() % 900);
            for (auto& x : junk) x = static_cast<uint8_t>(rng());
            b.rawBlock(static_cast<uint16_t>(junk.size()), junk);
        }
        packets.push_back(b.build());
    }
    Bytes stream = lzo1z(mbpMessage({MbpRecord::sample(1), MbpRecord::sample(2)}, false));
    Bytes cut(stream.begin(), stream.begin() + stream.size() / 2);
    packets.push_back(PacketBuilder().rawBlock(static_cast<uint16_t>(cut.size()), cut).build());
    for (size_t i = 0; i < stream.size(); i += 3) stream[i] ^= 0x5A;
    packets.push_back(PacketBuilder().rawBlock(static_cast<uint16_t>(stream.size()), stream).build());

    for (bool cm : {false, true}) {
        // A record count far beyond the block.
        Bytes m = mbpMessage({MbpRecord::sample(1), MbpRecord::sample(2)}, cm);
        m[48] = 0xFF;
        m[49] = 0xF0;
        packets.push_back(PacketBuilder().compressed(m).build());
        // As many records as the scratch buffer holds.
        packets.push_back(PacketBuilder()
                              .compressed(mbpMessage(repeatingMbpRecords(TICKORA_TKTABLE_MAX_ELEMENTS), cm))
                              .build());
        // A ticker message whose record count is far beyond its block.
        Bytes t = tickerMessage({TickerRecord::sample(1), TickerRecord::sample(2)}, cm);
        t[48] = 0xFF;
        t[49] = 0xF0;
        packets.push_back(PacketBuilder().compressed(t).build());
    }
    // A ticker message of as many F&O records as the scratch buffer holds.
    packets.push_back(PacketBuilder()
                          .compressed(tickerMessage(
                              repeatingTickerRecords(TICKORA_TICKER_IMAGE_MAX_RECORDS), false))
                          .build());

    // Valid streams running on past the packet capacity, which no datagram
    // exceeds: one that starts the packet, and a second one whose length
    // field lies a few bytes short of the capacity, behind a first block of
    // incompressible bytes.
    const size_t cap = TICKORA_PACKET_CAPACITY;
    Bytes noise(cap + 2000);
    for (auto& x : noise) x = static_cast<uint8_t>(rng());
    packets.push_back(PacketBuilder().compressed(message(7208, noise)).build());
    const Bytes second = lzo1z(mbpMessage({MbpRecord::sample(1), MbpRecord::sample(2)}, false));
    const Bytes first = streamOfSize(cap - kFirstBlockBytes - 2 - 6, noise).bytes;
    packets.push_back(PacketBuilder()
                          .rawBlock(static_cast<uint16_t>(first.size()), first)
                          .rawBlock(static_cast<uint16_t>(second.size()), second)
                          .build());
    // Not one zero byte in the packet capacity.
    packets.push_back(Bytes(cap, 0x41));

    // Spot-price messages, read in place from uncompressed blocks.
    const Bytes spots = spotMessage({{"Alpha 50", 512}, {"beta idx", -5}});
    auto announcing = [](Bytes m, uint16_t n) {
        m[48] = static_cast<uint8_t>(n >> 8);
        m[49] = static_cast<uint8_t>(n);
        return m;
    };
    // A record count far beyond the packet.
    packets.push_back(PacketBuilder().uncompressed(announcing(spots, 0xFFFF)).build());
    // Uncompressed blocks at the very end of the packet capacity: a length
    // field in its last two bytes; a message whose record count (65535) takes
    // its last two bytes; a message cut right behind its transaction code.
    packets.push_back(PacketBuilder().rawBlock(cap - 8, Bytes(cap - 8, 0x33)).empty().build());
    packets.push_back(PacketBuilder()
                          .rawBlock(cap - 58, Bytes(cap - 58, 0x33))
                          .uncompressed(announcing(spotMessage({}), 0xFFFF))
                          .build());
    packets.push_back(PacketBuilder()
                          .rawBlock(cap - 28, Bytes(cap - 28, 0x33))
                          .uncompressed(Bytes(spots.begin(), spots.begin() + 20))
                          .build());
    // Names without a zero byte in their 22 bytes, and no zero byte at all
    // from the first record to the end of the packet capacity.
    const std::vector<SpotRecord> unterminated(TICKORA_SPOT_MAX_RECORDS,
                                               SpotRecord{std::string(22, 'z'), -1});
    Bytes full = PacketBuilder().uncompressed(announcing(spotMessage(unterminated), 0xFFFF)).build();
    full.resize(cap, 0x41);
    packets.push_back(full);
    return packets;
}

}  // namespace test_support
