// GetTickerAndMarketNew, GetTickerAndMarketNewCD and GetTickerAndMarketNewCM
// at their current versions: the ticker log only when the log switch asks
// for it, and most console lines only with the debug switch on.
#include "exports/mbp/reader_trace.h"
#include "exports/ticker/ticker_tables.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

constexpr Print A = Print::Always;
constexpr Print D = Print::Debug;
constexpr Print N = Print::Never;

// Lines: packets, walk, header dump, found, different.
constexpr TickerTableRules kNew{tickerTrace(D, D, D, A, D), /*logAlways=*/false,
                                /*foundTrCodeRecords=*/false, /*recordsFirst=*/false,
                                /*closingRecords=*/true};
// No header dump, the found line with debug only, "Found TrCode" records.
constexpr TickerTableRules kNewCd{tickerTrace(D, D, N, D, D), /*logAlways=*/false,
                                  /*foundTrCodeRecords=*/true, /*recordsFirst=*/true,
                                  /*closingRecords=*/true};

// GetLTPEQ's lines, with the found and different lines debug only.
constexpr WalkTrace quietFilter(WalkTrace t) {
    t.found.when = D;
    t.different.when = D;
    return t;
}
constexpr WalkTrace kCmTrace = quietFilter(kCmReaderTrace);

}  // namespace
}  // namespace tk

extern "C" {

int32_t TICKORA_STDCALL GetTickerAndMarketNew(const char* packet, char* scratch,
                                              int32_t filterTrCode, int32_t, int32_t logSwitch,
                                              void* tickerTable) {
    return tk::tickerTable(tk::exportBuffers(packet, scratch), filterTrCode, logSwitch,
                           tickerTable, tk::kNew);
}

int32_t TICKORA_STDCALL GetTickerAndMarketNewCD(const char* packet, char* scratch,
                                                int32_t filterTrCode, int32_t, int32_t logSwitch,
                                                void* tickerTable) {
    return tk::tickerTable(tk::exportBuffers(packet, scratch), filterTrCode, logSwitch,
                           tickerTable, tk::kNewCd);
}

int32_t TICKORA_STDCALL GetTickerAndMarketNewCM(const char* packet, char* scratch,
                                                int32_t filterTrCode, int32_t, int32_t logSwitch,
                                                void* tickerTable) {
    return tk::cmTickerTable(tk::exportBuffers(packet, scratch), filterTrCode, logSwitch,
                             tickerTable, tk::kCmTrace, true);
}

}  // extern "C"
