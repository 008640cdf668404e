// The IV-analysis readers: token, last traded price and quantity, best buy
// and best sell price, volume.
#include "exports/mbp/reader_trace.h"
#include "exports/mbp/row_reader.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// Depth 0 and depth 5 are the best buy and best sell levels, so columns 3 and 4 take their prices.
constexpr Placement kIvColumns[] = {
    column(0, fld::Token),
    column(1, fld::LastTradedPrice),
    column(2, fld::LastTradeQuantity),
    column(3, fld::depthPrice(0)),
    column(4, fld::depthPrice(5)),
    column(5, fld::VolumeTradedToday),
};

// Both shapes place the same columns in tables of the same byte size and differ only in the record
// layout they read.
constexpr auto kFoIv = rowShape(kFoLayout, kIvColumns, TICKORA_IV_ANALYSIS_TABLE_BYTES);
constexpr auto kCmIv = rowShape(kCmLayout, kIvColumns, TICKORA_IV_ANALYSIS_TABLE_BYTES);

}  // namespace
}  // namespace tk

extern "C" {

// The two unnamed integer parameters are accepted but never read.
int32_t TICKORA_STDCALL GetIvAnalysis(const char* packet, char* scratch, int32_t filterTrCode,
                                      int32_t, int32_t, int32_t* table) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, table,
                        tk::rows<tk::kFoIv>(), tk::kFoReaderTrace);
}

int32_t TICKORA_STDCALL GetIvAnalysisEQ(const char* packet, char* scratch, int32_t filterTrCode,
                                        int32_t, int32_t, int32_t* table) {
    // The EQ variant pairs the CM shape with the CM reader trace.
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, table,
                        tk::rows<tk::kCmIv>(), tk::kCmReaderTrace);
}

}  // extern "C"
