// GetBuySell (with its packet trace file) and GetBuySellEQ, whose column 4 is
// the closing price.
#include "exports/mbp/buy_sell.h"
#include "exports/mbp/reader_trace.h"
#include "exports/mbp/row_reader.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// Column 4 holds the closing price where GetBuySell has the best buy quantity, and there is no
// best sell quantity column.
constexpr Placement kCmColumns[] = {
    column(0, fld::Token),         column(1, fld::LastTradedPrice), column(2, fld::depthPrice(0)),
    column(3, fld::depthPrice(5)), column(4, fld::ClosingPrice),
};
// Read with the CM record layout, bounded by the EQ table's byte size.
constexpr auto kCmShape = rowShape(kCmLayout, kCmColumns, TICKORA_BUY_SELL_EQ_TABLE_BYTES);

}  // namespace
}  // namespace tk

extern "C" {

// The two unnamed integer parameters are accepted but not read; this call goes through getBuySell
// and its trace file.
int32_t TICKORA_STDCALL GetBuySell(const char* packet, char* scratch, int32_t filterTrCode, int32_t,
                                   int32_t, int32_t* table) {
    return tk::getBuySell(tk::exportBuffers(packet, scratch), filterTrCode, table);
}

int32_t TICKORA_STDCALL GetBuySellEQ(const char* packet, char* scratch, int32_t filterTrCode,
                                     int32_t, int32_t, int32_t* table) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, table,
                        tk::rows<tk::kCmShape>(), tk::kCmReaderTrace);
}

}  // extern "C"
