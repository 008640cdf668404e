// GetMBP and GetMBPEQ in their older arrangement (profile mbp-only): nine
// value columns without AuxLong2, the depth block from element 270, the
// indicator bytes from byte 3480 and, for GetMBP only, AuxLong2 behind them
// at byte 3510 + 4 * r, unaligned. No closing-price line.
#include "exports/mbp/depth_table.h"
#include "exports/mbp/reader_trace.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

constexpr Placement kColumns[] = {
    column(0, fld::Token),     column(1, fld::VolumeTradedToday), column(2, fld::LastTradedPrice),
    column(3, fld::AuxLong1),  column(4, fld::LastTradeQuantity), column(5, fld::ClosingPrice),
    column(6, fld::OpenPrice), column(7, fld::HighPrice),         column(8, fld::LowPrice),
};

constexpr auto kFoPlacements = [] {
    auto list = depthTable<1>(kColumns, 270, 3480);
    list.add({3510, 4, 4, fld::AuxLong2});
    return list;
}();
constexpr auto kCmPlacements = depthTable<0>(kColumns, 270, 3480);

constexpr auto kFoDepth = rowShape(kFoLayout, kFoPlacements, TICKORA_DEPTH_TABLE_BYTES);
constexpr auto kCmDepth = rowShape(kCmLayout, kCmPlacements, TICKORA_DEPTH_TABLE_EQ_OLDER_BYTES);

}  // namespace
}  // namespace tk

extern "C" {

int32_t TICKORA_STDCALL GetMBP(const char* packet, char* scratch, int32_t filterTrCode, int32_t,
                               int32_t, void* depthTable) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, depthTable,
                        tk::rows<tk::kFoDepth>(), tk::kFoReaderTrace);
}

int32_t TICKORA_STDCALL GetMBPEQ(const char* packet, char* scratch, int32_t filterTrCode, int32_t,
                                 int32_t, void* depthTable) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, depthTable,
                        tk::rows<tk::kCmDepth>(), tk::kCmReaderTrace);
}

}  // extern "C"
