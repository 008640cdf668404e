// The exports of one profile that read a packet, one call per fuzzer input:
// packet, scratch and every output area fenced right behind the size stated
// to hosts, so a byte read or written past it stops the fuzzer, inside the
// decompressor too. Built once per profile (TICKORA_PROFILE_<name>), since
// profiles carry different versions of some readers.
//
// The input's first byte chooses the call (bits 1-6, modulo the number of
// calls) beside the input's shape and debug switch (see shapePacket): one
// call per input keeps each execution cheap, and the fuzzer learns which
// byte reaches which reader.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "fuzz_support.h"
#include "exports/net/recv_and_process.h"
#include "tickora/tickora.h"

namespace {

struct Buffers {
    const char* packet;
    char* scratch;
    size_t length;  // the packet's own length, for the receive path
};

// `reader` with a fenced output area of `bytes`, for both codes.
template <typename Table>
void read(int32_t (*reader)(const char*, char*, int32_t, int32_t, int32_t, Table*),
          const Buffers& b, size_t bytes) {
    auto* table = reinterpret_cast<Table*>(fuzz_support::area(bytes).data());
    for (int32_t code : {7208, 7202}) reader(b.packet, b.scratch, code, 0, 1, table);
}

template <auto Reader, size_t Bytes>
void column(const Buffers& b) {
    read(Reader, b, Bytes);
}

TKTABLE* records() { return reinterpret_cast<TKTABLE*>(fuzz_support::area(TICKORA_TKTABLE_CAPACITY).data()); }

using Call = void (*)(const Buffers&);

const Call kReaders[] = {
    [](const Buffers& b) { ProcessMBP(const_cast<char*>(b.packet), b.scratch, 7208, records(), 0, 0); },
    [](const Buffers& b) { ProcessMBP_CM(const_cast<char*>(b.packet), b.scratch, 7208, records(), 0, 0); },
    column<GetLTP, TICKORA_LTP_TABLE_BYTES>,
    column<GetLTPEQ, TICKORA_LTP_TABLE_BYTES>,
    [](const Buffers& b) {
        auto* ltp = reinterpret_cast<int32_t*>(fuzz_support::area(TICKORA_LTP_TABLE_BYTES).data());
        for (int32_t layout : {0, 1}) GetLTP2(b.packet, b.scratch, 7208, 0, 0, ltp, ltp, layout);
    },
    // The decode of the receive path, over the bytes of a datagram.
    [](const Buffers& b) {
        test_support::FencedArea& datagram = fuzz_support::area(TICKORA_RECEIVE_BUFFER_BYTES);
        std::memcpy(datagram.data(), b.packet, datagram.size());
        uint8_t scratch[tk::kReceiveScratchBytes];
        tk::decodeReceived(datagram.chars(), static_cast<int32_t>(std::min(b.length, datagram.size())),
                           scratch, 7208, reinterpret_cast<uint8_t*>(records()), 0);
    },
#if defined(TICKORA_PROFILE_mbp_only) || defined(TICKORA_PROFILE_minimal)
    column<GetBuySell, TICKORA_BUY_SELL_OLDER_TABLE_BYTES>,
#endif
#if !defined(TICKORA_PROFILE_minimal)
    column<GetLtpLtqVtt, TICKORA_LTP_LTQ_VTT_TABLE_BYTES>,
    column<GetIvAnalysis, TICKORA_IV_ANALYSIS_TABLE_BYTES>,
    column<GetIvAnalysisEQ, TICKORA_IV_ANALYSIS_TABLE_BYTES>,
    column<GetMBP, TICKORA_DEPTH_TABLE_BYTES>,
#endif
#if defined(TICKORA_PROFILE_mbp_only)
    column<GetMBPEQ, TICKORA_DEPTH_TABLE_EQ_OLDER_BYTES>,
    column<GetBuySellEQ, TICKORA_BUY_SELL_OLDER_TABLE_BYTES>,
#elif !defined(TICKORA_PROFILE_minimal)
    column<GetMBPEQ, TICKORA_DEPTH_TABLE_BYTES>,
    column<GetBuySell, TICKORA_BUY_SELL_TABLE_BYTES>,
    column<GetBuySellEQ, TICKORA_BUY_SELL_EQ_TABLE_BYTES>,
    column<GetTickerAndMarket, TICKORA_TICKER_IMAGE_CAPACITY>,
    column<GetTickerAndMarketNew, TICKORA_TICKER_TABLE_BYTES>,
    column<GetTickerAndMarketNewCD, TICKORA_TICKER_TABLE_BYTES>,
    column<GetTickerAndMarketNewCM, TICKORA_TICKER_TABLE_CM_BYTES>,
    [](const Buffers& b) { WriteTickerAndMarket(0, b.packet, b.scratch); },
    [](const Buffers& b) { GetTrCodes(0, b.packet, b.scratch); },
    [](const Buffers& b) { GetTrCodesNew(0, b.packet, b.scratch, fuzz_support::area(TICKORA_CODE_TEXT_BYTES).chars()); },
#endif
#if defined(TICKORA_PROFILE_full)
    [](const Buffers& b) { GetTrCodesLzo(b.packet, 0); },
    [](const Buffers& b) { DumpSpotPrice("", b.packet, 0); },
    [](const Buffers& b) { ReadSpotPrice(fuzz_support::area(TICKORA_SPOT_TEXT_CAPACITY).chars(), b.packet, 0); },
#endif
#if defined(TICKORA_PROFILE_capture)
    [](const Buffers& b) { GetTrCodesWithoutLzo(b.packet, 0); },
#endif
};

static_assert(std::size(kReaders) <= fuzz_support::kSeedCalls, "every call has its seeds");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_support::quietProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    test_support::FencedArea& packet = fuzz_support::area(TICKORA_PACKET_CAPACITY);
    const fuzz_support::Shaped shaped = fuzz_support::shapePacket(data, size, packet);
    setPrintDebug(shaped.debug);
    const Buffers b{packet.chars(), fuzz_support::area(TICKORA_SCRATCH_CAPACITY, 1).chars(), shaped.length};
    kReaders[shaped.call % std::size(kReaders)](b);
    return 0;
}
