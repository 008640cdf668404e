// GetTickerAndMarketNew, GetTickerAndMarketNewCD and GetTickerAndMarketNewCM
// in their older versions (profile ticker-lite): the log switch is ignored,
// the two F&O readers always keep the ticker log (without its closing
// records) and print their lines whatever the debug switch says, and the CM
// reader keeps no log and prints GetLTPEQ's lines.
#include "exports/mbp/reader_trace.h"
#include "exports/ticker/ticker_tables.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

constexpr Print A = Print::Always;

constexpr TickerTableRules kNew{kTickerAlways, /*logAlways=*/true, /*foundTrCodeRecords=*/false,
                                /*recordsFirst=*/false, /*closingRecords=*/false};
// No header dump, "Found TrCode" records.
// Lines: packets, walk, header dump, found, different.
constexpr TickerTableRules kNewCd{tickerTrace(A, A, Print::Never, A, A), /*logAlways=*/true,
                                  /*foundTrCodeRecords=*/true, /*recordsFirst=*/false,
                                  /*closingRecords=*/false};

}  // namespace
}  // namespace tk

extern "C" {

int32_t TICKORA_STDCALL GetTickerAndMarketNew(const char* packet, char* scratch,
                                              int32_t filterTrCode, int32_t, int32_t,
                                              void* tickerTable) {
    return tk::tickerTable(tk::exportBuffers(packet, scratch), filterTrCode, 0, tickerTable,
                           tk::kNew);
}

int32_t TICKORA_STDCALL GetTickerAndMarketNewCD(const char* packet, char* scratch,
                                                int32_t filterTrCode, int32_t, int32_t,
                                                void* tickerTable) {
    return tk::tickerTable(tk::exportBuffers(packet, scratch), filterTrCode, 0, tickerTable,
                           tk::kNewCd);
}

int32_t TICKORA_STDCALL GetTickerAndMarketNewCM(const char* packet, char* scratch,
                                                int32_t filterTrCode, int32_t, int32_t,
                                                void* tickerTable) {
    return tk::cmTickerTable(tk::exportBuffers(packet, scratch), filterTrCode, 0, tickerTable,
                             tk::kCmReaderTrace, false);
}

}  // extern "C"
