// The last-traded-price readers: column tables of token and last traded
// price (and, for GetLtpLtqVtt, last trade quantity and volume).
#include "exports/mbp/reader_trace.h"
#include "exports/mbp/row_reader.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

constexpr Placement kLtpColumns[] = {
    column(0, fld::Token),
    column(1, fld::LastTradedPrice),
};
constexpr Placement kLtpLtqVttColumns[] = {
    column(0, fld::Token),
    column(1, fld::LastTradedPrice),
    column(2, fld::LastTradeQuantity),
    column(3, fld::VolumeTradedToday),
};

constexpr auto kFoLtp = rowShape(kFoLayout, kLtpColumns, TICKORA_LTP_TABLE_BYTES);
constexpr auto kCmLtp = rowShape(kCmLayout, kLtpColumns, TICKORA_LTP_TABLE_BYTES);
constexpr auto kLtpLtqVtt = rowShape(kCmLayout, kLtpLtqVttColumns, TICKORA_LTP_LTQ_VTT_TABLE_BYTES);

}  // namespace
}  // namespace tk

extern "C" {

int32_t TICKORA_STDCALL GetLTP(const char* packet, char* scratch, int32_t filterTrCode, int32_t,
                               int32_t, int32_t* table) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, table,
                        tk::rows<tk::kFoLtp>(), tk::kFoReaderTrace);
}

int32_t TICKORA_STDCALL GetLTPEQ(const char* packet, char* scratch, int32_t filterTrCode, int32_t,
                                 int32_t, int32_t* table) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, table,
                        tk::rows<tk::kCmLtp>(), tk::kCmReaderTrace);
}

// Every block position counts the blocks visited, empty ones included, and
// the F&O trace set prints whatever the layout.
int32_t TICKORA_STDCALL GetLTP2(const char* packet, char* scratch, int32_t filterTrCode, int32_t,
                                int32_t, int32_t* foTable, int32_t* cmTable, int32_t cmLayout) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode,
                        cmLayout ? cmTable : foTable,
                        cmLayout ? tk::rows<tk::kCmLtp>() : tk::rows<tk::kFoLtp>(),
                        tk::kFoReaderTrace, tk::Stepping::AllBlocks);
}

int32_t TICKORA_STDCALL GetLtpLtqVtt(const char* packet, char* scratch, int32_t filterTrCode,
                                     int32_t, int32_t, int32_t* table) {
    return tk::readRows(tk::exportBuffers(packet, scratch), filterTrCode, table,
                        tk::rows<tk::kLtpLtqVtt>(), tk::kCmReaderTrace);
}

}  // extern "C"
