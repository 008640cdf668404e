#include "support/hostile_packets.h"

#include <random>

#include "tickora/tickora.h"

namespace tkt {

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
        std::vector<MbpRecord> many;
        for (int i = 0; i < TICKORA_TKTABLE_MAX_ELEMENTS; ++i) many.push_back(MbpRecord::sample(i));
        packets.push_back(PacketBuilder().compressed(mbpMessage(many, cm)).build());
        // A ticker message whose record count is far beyond its block.
        Bytes t = tickerMessage({TickerRecord::sample(1), TickerRecord::sample(2)}, cm);
        t[48] = 0xFF;
        t[49] = 0xF0;
        packets.push_back(PacketBuilder().compressed(t).build());
    }
    // A ticker message of as many F&O records as the scratch buffer holds.
    std::vector<TickerRecord> tickers;
    for (int i = 0; i < TICKORA_TICKER_IMAGE_MAX_RECORDS; ++i)
        tickers.push_back(TickerRecord::sample(i));
    packets.push_back(PacketBuilder().compressed(tickerMessage(tickers, false)).build());

    // Spot-price messages, read in place from uncompressed blocks.
    const size_t cap = TICKORA_PACKET_CAPACITY;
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

}  // namespace tkt
