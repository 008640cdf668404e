// The packets every export of a kind is called with in the golden cases,
// and that the decoding library is held against the exports with.
#include "support/golden_packets.h"

#include "support/hostile_packets.h"

namespace test_support {
namespace {

// One MbpRecord::sample per seed, in the seeds' order; an empty list gives an empty vector.
std::vector<MbpRecord> mbpRecords(std::initializer_list<int> seeds) {
    std::vector<MbpRecord> r;
    for (int s : seeds) r.push_back(MbpRecord::sample(s));
    return r;
}

// Values whose text differs between C runtimes unless one formatter prints
// them all: exponents, tiny and negative zero totals.
std::vector<MbpRecord> formattingRecords() {
    auto r = mbpRecords({5, 6, 7});
    r[0].totalBuyQuantity = 1.5e20;
    r[1].totalBuyQuantity = 1e-5;
    r[2].totalBuyQuantity = -0.0;
    r[2].token = 0x8001;  // a CM token with its top bit set
    return r;
}

}  // namespace

// cm is passed to every mbpMessage call. The named cases come first, then each hostile packet,
// named "hostile" plus its index from 0.
std::vector<Packet> packets(bool cm) {
    const auto two = mbpRecords({1, 2});
    // Only this message passes 7202 to mbpMessage; "messages" places it between two messages built
    // without it.
    const auto other = mbpMessage(mbpRecords({3}), cm, 7202);
    // "empty_uncompressed" puts an empty block and an uncompressed block between compressed ones;
    // "no_blocks" sets a block count of 0 while still adding one compressed block.
    std::vector<Packet> p = {
        {"two", PacketBuilder().compressed(mbpMessage(two, cm)).build()},
        {"formatting",
         PacketBuilder().compressed(mbpMessage(formattingRecords(), cm)).build()},
        {"messages", PacketBuilder()
                         .compressed(mbpMessage(mbpRecords({1}), cm))
                         .compressed(other)
                         .compressed(mbpMessage(mbpRecords({2, 4}), cm))
                         .build()},
        {"empty_uncompressed", PacketBuilder()
                                   .compressed(mbpMessage(mbpRecords({1}), cm))
                                   .empty()
                                   .uncompressed(mbpMessage(mbpRecords({2}), cm))
                                   .compressed(mbpMessage(mbpRecords({3}), cm))
                                   .build()},
        {"no_blocks", PacketBuilder().compressed(mbpMessage(two, cm)).blockCount(0).build()},
    };
    int n = 0;
    // junkRounds 0 leaves out the packets of random junk blocks.
    for (const Bytes& b : hostilePackets(0)) p.push_back({"hostile" + std::to_string(n++), b});
    return p;
}

std::vector<Packet> tickerPackets(bool cm) {
    // records(first, n) gives n samples with consecutive seeds, so records(100, 40) covers seeds
    // 100 through 139 and records(7, 1) is seed 7 alone.
    auto records = [](int first, int n) {
        std::vector<TickerRecord> r;
        for (int i = 0; i < n; ++i) r.push_back(TickerRecord::sample(first + i));
        return r;
    };
    // A record whose fields read as negative or have their top bit set: marketType 0xFFFF,
    // fillPrice -2, and a token of 0x8001 in the CM layout or -300 otherwise.
    auto negative = records(7, 1);
    negative[0].marketType = 0xFFFF;
    negative[0].fillPrice = -2;
    negative[0].token = cm ? 0x8001 : -300;
    Bytes beyond = tickerMessage(records(1, 2), cm);
    beyond[48] = 0x01;  // 300 records announced, 2 sent
    // "messages" mixes a market-by-price message in among ticker ones; "no_records" carries a
    // message with an empty record list; "tag_zero" builds with a tag of '\0'.
    std::vector<Packet> p = {
        {"three", PacketBuilder().compressed(tickerMessage(records(1, 3), cm)).build()},
        {"messages", PacketBuilder()
                         .compressed(tickerMessage(records(10, 2), cm))
                         .compressed(mbpMessage(mbpRecords({1}), cm))
                         .compressed(tickerMessage(negative, cm))
                         .compressed(tickerMessage(records(20, 3), cm))
                         .build()},
        {"no_records", PacketBuilder().compressed(tickerMessage({}, cm)).build()},
        {"empty", PacketBuilder()
                      .compressed(tickerMessage(records(1, 1), cm))
                      .empty()
                      .compressed(tickerMessage(records(2, 1), cm))
                      .build()},
        {"forty", PacketBuilder().compressed(tickerMessage(records(100, 40), cm)).build()},
        {"beyond", PacketBuilder().compressed(beyond).build()},
        {"no_blocks", PacketBuilder()
                          .compressed(tickerMessage(records(1, 3), cm))
                          .blockCount(0)
                          .build()},
        {"tag_zero",
         PacketBuilder().tag('\0').compressed(tickerMessage(records(1, 1), cm)).build()},
    };
    int n = 0;
    for (const Bytes& b : hostilePackets(0)) p.push_back({"hostile" + std::to_string(n++), b});
    return p;
}

// No layout flag here: every market-by-price message is built with false. In "negative_length" the
// raw block length 0x8000 sets a 16-bit field's top bit, so read as a signed short it is -32768.
// "compressed_only" has no uncompressed block.
std::vector<Packet> spotPackets() {
    std::vector<Packet> spot = {
        {"alpha", PacketBuilder()
                      .compressed(mbpMessage(mbpRecords({1}), false))
                      .uncompressed(spotMessage({{"Alpha 50", 512}, {"beta idx", -5}}))
                      .compressed(mbpMessage(mbpRecords({2}), false))
                      .build()},
        {"negative_length", PacketBuilder()
                                .rawBlock(0x8000, spotMessage({{"long name of 21 chars", -1}}))
                                .build()},
        {"other_code", PacketBuilder().uncompressed(spotMessage({{"x", 1}}, 7208)).build()},
        {"compressed_only", PacketBuilder().compressed(mbpMessage(mbpRecords({1}), false)).build()},
    };
    // The names count from spot.size(), so after the four fixed cases the hostile ones run
    // hostile4, hostile5 and so on, unlike the other two lists, which start at hostile0.
    for (const Bytes& b : hostilePackets(0)) spot.push_back({"hostile" + std::to_string(spot.size()), b});
    return spot;
}

}  // namespace test_support
