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
    return packets;
}

}  // namespace tkt
