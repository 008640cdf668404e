// Every export of one profile that reads a packet, on one fuzzer input:
// packet, scratch and every output area fenced right behind the size stated
// to hosts, so a byte read or written past it stops the fuzzer, inside the
// decompressor too. Built once per profile (TICKORA_PROFILE_<name>), since
// profiles carry different versions of some readers.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "net/recv_and_process.h"
#include "tickora/tickora.h"

namespace {

// Calls `reader` with a fenced output area of `bytes`, for both codes.
template <typename Table>
void read(int32_t (*reader)(const char*, char*, int32_t, int32_t, int32_t, Table*),
          const char* packet, char* scratch, size_t bytes) {
    auto* table = reinterpret_cast<Table*>(tkf::area(bytes).data());
    for (int32_t code : {7208, 7202}) reader(packet, scratch, code, 0, 1, table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    tkf::quietProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tkt::FencedArea& packet = tkf::area(TICKORA_PACKET_CAPACITY);
    const tkf::Shaped shaped = tkf::shapePacket(data, size, packet);
    setPrintDebug(shaped.debug);
    const char* p = packet.chars();
    char* s = tkf::area(TICKORA_SCRATCH_CAPACITY, 1).chars();

    auto* records = reinterpret_cast<TKTABLE*>(tkf::area(TICKORA_TKTABLE_CAPACITY).data());
    ProcessMBP(const_cast<char*>(p), s, 7208, records, 0, 0);
    ProcessMBP_CM(const_cast<char*>(p), s, 7208, records, 0, 0);
    read(GetLTP, p, s, TICKORA_LTP_TABLE_BYTES);
    read(GetLTPEQ, p, s, TICKORA_LTP_TABLE_BYTES);
    auto* ltp = reinterpret_cast<int32_t*>(tkf::area(TICKORA_LTP_TABLE_BYTES).data());
    for (int32_t layout : {0, 1}) GetLTP2(p, s, 7208, 0, 0, ltp, ltp, layout);
#if defined(TICKORA_PROFILE_mbp_only) || defined(TICKORA_PROFILE_minimal)
    read(GetBuySell, p, s, TICKORA_BUY_SELL_OLDER_TABLE_BYTES);
#endif
#if !defined(TICKORA_PROFILE_minimal)
    read(GetLtpLtqVtt, p, s, TICKORA_LTP_LTQ_VTT_TABLE_BYTES);
    read(GetIvAnalysis, p, s, TICKORA_IV_ANALYSIS_TABLE_BYTES);
    read(GetIvAnalysisEQ, p, s, TICKORA_IV_ANALYSIS_TABLE_BYTES);
#endif
#if defined(TICKORA_PROFILE_mbp_only)
    read(GetMBP, p, s, TICKORA_DEPTH_TABLE_BYTES);
    read(GetMBPEQ, p, s, TICKORA_DEPTH_TABLE_EQ_OLDER_BYTES);
    read(GetBuySellEQ, p, s, TICKORA_BUY_SELL_OLDER_TABLE_BYTES);
#elif !defined(TICKORA_PROFILE_minimal)
    read(GetMBP, p, s, TICKORA_DEPTH_TABLE_BYTES);
    read(GetMBPEQ, p, s, TICKORA_DEPTH_TABLE_BYTES);
    read(GetBuySell, p, s, TICKORA_BUY_SELL_TABLE_BYTES);
    read(GetBuySellEQ, p, s, TICKORA_BUY_SELL_EQ_TABLE_BYTES);

    read(GetTickerAndMarket, p, s, TICKORA_TICKER_IMAGE_CAPACITY);
    read(GetTickerAndMarketNew, p, s, TICKORA_TICKER_TABLE_BYTES);
    read(GetTickerAndMarketNewCD, p, s, TICKORA_TICKER_TABLE_BYTES);
    read(GetTickerAndMarketNewCM, p, s, TICKORA_TICKER_TABLE_CM_BYTES);
    WriteTickerAndMarket(0, p, s);
    GetTrCodes(0, p, s);
    GetTrCodesNew(0, p, s, tkf::area(TICKORA_CODE_TEXT_BYTES).chars());
#endif
#if defined(TICKORA_PROFILE_full)
    GetTrCodesLzo(p, 0);
    DumpSpotPrice("", p, 0);
    ReadSpotPrice(tkf::area(TICKORA_SPOT_TEXT_CAPACITY).chars(), p, 0);
#endif
#if defined(TICKORA_PROFILE_capture)
    GetTrCodesWithoutLzo(p, 0);
#endif
    // The decode of the receive path, over the bytes of a datagram.
    tkt::FencedArea& datagram = tkf::area(TICKORA_RECEIVE_BUFFER_BYTES);
    std::memcpy(datagram.data(), p, datagram.size());
    uint8_t receiveScratch[tk::kReceiveScratchBytes];
    tk::decodeReceived(datagram.chars(),
                       static_cast<int32_t>(std::min<size_t>(shaped.length, datagram.size())),
                       receiveScratch, 7208, reinterpret_cast<uint8_t*>(records), 0);
    return 0;
}
