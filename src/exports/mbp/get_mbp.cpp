// GetMBP and GetMBPEQ: value columns, depth entries and indicator bytes into
// the 3630-byte depth table. GetMBPEQ leaves value column 5 as it was.
#include "exports/mbp/depth_table.h"
#include "exports/mbp/reader_trace.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// Ten value columns, 0 to 9, one field each; column 5 gets AuxLong2.
constexpr Placement kFoColumns[] = {
    column(0, fld::Token),
    column(1, fld::VolumeTradedToday),
    column(2, fld::LastTradedPrice),
    column(3, fld::AuxLong1),
    column(4, fld::LastTradeQuantity),
    column(5, fld::AuxLong2),
    column(6, fld::ClosingPrice),
    column(7, fld::OpenPrice),
    column(8, fld::HighPrice),
    column(9, fld::LowPrice),
};
// Nine entries, with no placement for column 5 and no AuxLong2; each other column gets the same
// field as in kFoColumns.
constexpr Placement kCmColumns[] = {
    column(0, fld::Token),     column(1, fld::VolumeTradedToday), column(2, fld::LastTradedPrice),
    column(3, fld::AuxLong1),  column(4, fld::LastTradeQuantity), column(6, fld::ClosingPrice),
    column(7, fld::OpenPrice), column(8, fld::HighPrice),         column(9, fld::LowPrice),
};

// Both layouts pass the same two offsets, 300 and 3600, so their depth entries and indicator bytes
// land at the same places in the table.
constexpr auto kFoPlacements = depthTable<0>(kFoColumns, 300, 3600);
constexpr auto kCmPlacements = depthTable<0>(kCmColumns, 300, 3600);

// Only the F&O shape adds a per-row closing-price line, printed whatever the debug switch says;
// the CM shape prints no such line.
constexpr auto kFoDepth = rowShape(kFoLayout, kFoPlacements, TICKORA_DEPTH_TABLE_BYTES,
                                   {Print::Always, "\t \t ClosingPrice %i\n"}, fld::ClosingPrice);
constexpr auto kCmDepth = rowShape(kCmLayout, kCmPlacements, TICKORA_DEPTH_TABLE_BYTES);

}  // namespace
}  // namespace tk

extern "C" {

// The table is untyped because it mixes 32-bit columns, depth entries and indicator bytes; the
// result is readRows' count of rows written.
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
