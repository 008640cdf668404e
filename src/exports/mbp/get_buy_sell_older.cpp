// GetBuySell and GetBuySellEQ in their older four-column version (profiles
// mbp-only and minimal): token, last traded price, best buy and best sell
// price; no trace file.
#include "exports/mbp/reader_trace.h"
#include "exports/mbp/row_reader.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

constexpr Placement kColumns[] = {
    column(0, fld::Token),
    column(1, fld::LastTradedPrice),
    column(2, fld::depthPrice(0)),
    column(3, fld::depthPrice(5)),
};
constexpr auto kFoShape = rowShape(kFoLayout, kColumns, TICKORA_BUY_SELL_OLDER_TABLE_BYTES);
constexpr auto kCmShape = rowShape(kCmLayout, kColumns, TICKORA_BUY_SELL_OLDER_TABLE_BYTES);

}  // namespace
}  // namespace tk

extern "C" {

int32_t TICKORA_STDCALL GetBuySell(const char* packet, char* scratch, int32_t filterTrCode, int32_t,
                                   int32_t, int32_t* table) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, table,
                        tk::rows<tk::kFoShape>(), tk::kFoReaderTrace);
}

int32_t TICKORA_STDCALL GetBuySellEQ(const char* packet, char* scratch, int32_t filterTrCode,
                                     int32_t, int32_t, int32_t* table) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, table,
                        tk::rows<tk::kCmShape>(), tk::kCmReaderTrace);
}

}  // extern "C"
