// tkd_decode_packet on any bytes, every area fenced by an inaccessible page:
// the packet exactly its size, the scratch buffer, and each array of the
// batch exactly its capacity, filled with a sentinel. Checks what the header
// promises: a batch with the stated maxima takes any packet; a batch with
// less room takes it exactly when every array has the room the packet needs,
// and otherwise TKD_FULL leaves every byte and count as it was; the faults
// are filled either way; nothing is written past the counts; AUTO gives what
// an explicit decode in the layout it returned gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/library.h"
#include "tickora/tickora_decode.h"

namespace {

using Area = std::unique_ptr<test_support::FencedArea>;
constexpr uint8_t kSentinel = 0xCD;

// A broken promise stops the fuzzer, saying which.
#define check(ok)                                                                   \
    do {                                                                            \
        if (!(ok)) {                                                                \
            std::fprintf(stderr, "decode_packet_fuzz.cpp:%d: %s\n", __LINE__, #ok); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

// A batch whose arrays hold `capacity` elements each, the first `count` of
// them taken already.
struct Batch {
    Batch(const uint32_t capacity[5], const uint32_t count[5]) {
        const size_t sizes[5] = {sizeof(tkd_mbp), sizeof(tkd_ticker), sizeof(tkd_spot),
                                 sizeof(tkd_message), sizeof(tkd_packet)};
        void* data[5];
        for (int i = 0; i < 5; ++i) {
            elements[i] = capacity[i];
            if (capacity[i]) areas[i] = std::make_unique<test_support::FencedArea>(capacity[i] * sizes[i], kSentinel);
            data[i] = areas[i] ? areas[i]->data() : nullptr;
        }
        b = {static_cast<tkd_mbp*>(data[0]), static_cast<tkd_ticker*>(data[1]),
             static_cast<tkd_spot*>(data[2]), static_cast<tkd_message*>(data[3]),
             static_cast<tkd_packet*>(data[4]), capacity[0], capacity[1], capacity[2],
             capacity[3], capacity[4], count[0], count[1], count[2], count[3], count[4]};
    }
    // Every byte of the arrays, the capacities and the counts.
    std::vector<uint8_t> image() const {
        std::vector<uint8_t> all(reinterpret_cast<const uint8_t*>(&b.mbp_capacity),
                                 reinterpret_cast<const uint8_t*>(&b + 1));
        for (const Area& a : areas)
            if (a) all.insert(all.end(), a->data(), a->data() + a->size());
        return all;
    }
    // The elements past the counts still hold the sentinel.
    bool untouchedPastCounts() const {
        const uint32_t counts[5] = {b.mbp_count, b.ticker_count, b.spot_count, b.message_count,
                                    b.packet_count};
        for (int i = 0; i < 5; ++i) {
            if (!areas[i]) continue;
            const size_t element = areas[i]->size() / elements[i];
            for (size_t at = counts[i] * element; at < areas[i]->size(); ++at)
                if (areas[i]->data()[at] != kSentinel) return false;
        }
        return true;
    }
    Area areas[5];
    uint32_t elements[5];
    tkd_batch b;
};

const uint32_t kMaxima[5] = {TKD_PACKET_MAX_MBP, TKD_PACKET_MAX_TICKER, TKD_PACKET_MAX_SPOT,
                             TKD_PACKET_MAX_MESSAGES, 1};
const uint32_t kNone[5] = {0, 0, 0, 0, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65507) return 0;
    // The packet is the whole input; its last bytes also choose the batch.
    test_support::FencedArea packet(size ? size : 1, 0);
    std::memcpy(packet.data(), data, size);
    test_support::FencedArea scratch(TKD_SCRATCH_BYTES, 0x11);
    uint32_t control = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) control = control << 8 | data[size - 1 - i];

    // Into the stated maxima, in each layout: it always fits.
    tkd_faults faults[2];
    uint32_t need[2][5];
    for (int32_t layout : {TKD_LAYOUT_FO, TKD_LAYOUT_CM}) {
        Batch m(kMaxima, kNone);
        check(tkd_decode_packet(packet.data(), static_cast<uint32_t>(size), layout, 7, 9,
                                scratch.data(), &m.b, &faults[layout]) == layout);
        check(m.b.packet_count == 1 && m.untouchedPastCounts());
        const uint32_t counts[5] = {m.b.mbp_count, m.b.ticker_count, m.b.spot_count,
                                    m.b.message_count, 1};
        std::memcpy(need[layout], counts, sizeof counts);
    }

    // AUTO: what the layout it returns gives.
    Batch picked(kMaxima, kNone);
    tkd_faults f;
    const int32_t used = tkd_decode_packet(packet.data(), static_cast<uint32_t>(size),
                                           TKD_LAYOUT_AUTO, 7, 9, scratch.data(), &picked.b, &f);
    check(used == TKD_LAYOUT_FO || used == TKD_LAYOUT_CM);
    check(std::memcmp(&f, &faults[used], sizeof f) == 0);
    {
        Batch again(kMaxima, kNone);
        tkd_decode_packet(packet.data(), static_cast<uint32_t>(size), used, 7, 9, scratch.data(),
                          &again.b, &f);
        check(again.image() == picked.image());
    }

    // A batch with about the room the packet needs: one element less, the
    // same or one more in each array, behind 0, 1 or 3 elements taken.
    const int32_t layout = control & 1 ? TKD_LAYOUT_CM : TKD_LAYOUT_FO;
    uint32_t capacity[5], count[5];
    bool fits = true;
    for (int i = 0; i < 5; ++i) {
        const uint32_t bits = control >> (1 + 3 * i);
        const uint32_t n = need[layout][i];
        uint32_t room = n;
        if (bits & 4)
            ++room;
        else if (bits & 2 && n > 0)
            --room;
        count[i] = (bits & 3) == 3 ? 3 : bits & 1;
        capacity[i] = count[i] + room;
        // Messages and packets in a null array (no capacity) are not kept.
        fits = fits && (room >= n || (i >= 3 && capacity[i] == 0));
    }
    Batch some(capacity, count);
    const std::vector<uint8_t> before = some.image();
    std::memset(&f, 0xEE, sizeof f);
    const int32_t r = tkd_decode_packet(packet.data(), static_cast<uint32_t>(size), layout, 7, 9,
                                        scratch.data(), &some.b, &f);
    check(std::memcmp(&f, &faults[layout], sizeof f) == 0);
    if (fits) {
        check(r == layout && some.untouchedPastCounts());
        check(some.b.mbp_count == count[0] + need[layout][0] &&
              some.b.packet_count == count[4] + (capacity[4] ? 1 : 0));
    } else {
        check(r == TKD_FULL && some.image() == before);
    }
    return 0;
}
