// Every market-by-price record of the matching messages into a TKTABLE.
#include "exports/mbp/process_mbp.h"

#include <initializer_list>
#include <iterator>
#include <utility>

#include "trace/traced_walk.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// Short names for the two print modes: D lines print only under the debug switch, A lines print
// every time.
constexpr Print D = Print::Debug;
constexpr Print A = Print::Always;

// The walk's ten trace lines, listed in the order the walk reaches its trace points.
constexpr WalkTrace kFoWalk{
    {D, "\nProcessMBP:START\n"},
    {D, "\tProcessMBP: %c %i  packets %i\n"},
    {D, "\t\tProcessMBP: compresed len should be > 0 %i %i\n"},
    {A, "\t\tProcessMBP: SKIPPING UNcompresed packets\n"},
    {D, "\t\tProcessMBP:lzoing.. "},
    {D, "\t\tProcessMBP:ssize %i errcode %i\n"},
    {A, "\t\tProcessMBP:FOUND trcode %i\n"},
    {A, "\t\tProcessMBP:differnt trcode %i == %i\n"},
    {D, "\t\tProcessMBP:final uncompress size%i \n"},
    {D, "ProcessMBP:DONE\n"},
};

constexpr WalkTrace kCmWalk{
    {D, "\nrocessMBP_CM:START\n"},
    {D, "\trocessMBP_CM: %c %i  packets %i\n"},
    {D, "\t\trocessMBP_CM: compresed len should be > 0 %i %i\n"},
    {A, "\t\trocessMBP_CM: SKIPPING UNcompresed packets\n"},
    {D, "\t\tProcessMBP_CM:lzoing.. "},
    {D, "\t\tProcessMBP_CM:ssize %i errcode %i\n"},
    {A, "\t\tProcessMBP_CM:FOUND trcode %i\n"},
    {A, "\t\tProcessMBP_CM:differnt trcode %i == %i\n"},
    {D, "\t\tProcessMBP_CM:final uncompress size%i \n"},
    {D, "ProcessMBP_CM:DONE\n"},
};

// The per-record trace lines; aggregate initialisation binds them in member order, so both sets
// below must list them in this same order.
struct RecordTrace {
    TraceLine records, token, depth, printingOnly, totalBuy, banner, bookType,
        tradingStatus, closingPrice, openPrice, volume;
};

constexpr RecordTrace kFoRecords{
    {D, "\t\tPrintBroadCastOnlyMBP:noOfRecords %i \n"},
    {D, "\t\t\tPrintBroadCastOnlyMBP:token %i \n"},
    {A, "\t\t\tPrintBroadCastOnlyMBP:mbinfo %i \n"},
    {A, "\t\t\tPrintBroadCastOnlyMBP:printing only %i\n"},
    {D, "\t\t\tPrintBroadCastOnlyMBP:bigTotalBuyQuantity %g \n"},
    {A, "\t\t\tPrintBroadCastOnlyMBP:token :\t>>>>>> %i <<<<<<<<<< \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP:BookType :\t%i \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP:TradingStatus :\t%i \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP:ClosingPrice :\t%i \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP:OpenPrice :\t%i \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP:VolumeTradedToday :\t%i \n"},
};

constexpr RecordTrace kCmRecords{
    {D, "\t\tPrintBroadCastOnlyMBP_CM:noOfRecords %i \n"},
    {D, "\t\t\tPrintBroadCastOnlyMBP_CM:token %i \n"},
    {A, "\t\t\tPrintBroadCastOnlyMBP_CM:mbinfo %i \n"},
    {A, "\t\t\tPrintBroadCastOnlyMBP_CM:printing only %i\n"},
    {D, "\t\t\tPrintBroadCastOnlyMBP_CM:bigTotalBuyQuantity %g \n"},
    {A, "\t\t\tPrintBroadCastOnlyMBP_CM:token :\t>>>>>> %i <<<<<<<<<< \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP_CM:BookType :\t%i \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP_CM:TradingStatus :\t%i \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP_CM:ClosingPrice :\t%i \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP_CM:OpenPrice :\t%i \n"},
    {D, "  \t\t\tPrintBroadCastOnlyMBP:VolumeTradedToday :\t%i \n"},
};

// The banners on their own, so that their texts are known where they are
// laid out.
constexpr TraceLine kFoBanner = kFoRecords.banner;
constexpr TraceLine kCmBanner = kCmRecords.banner;

// Room for one depth line of either set.
constexpr size_t kDepthLineBytes = 64;
// Each int depth line must fit in 64 bytes, so the 40 lines of one record fit in the 40 * 64 =
// 2560 bytes reserved below.
static_assert(isIntLine(kFoRecords.depth) && isIntLine(kCmRecords.depth) &&
                  intLineBytes(kFoRecords.depth) <= kDepthLineBytes &&
                  intLineBytes(kCmRecords.depth) <= kDepthLineBytes,
              "depth lines laid out back to back");

// TKTABLE element offsets of the fields copied as they are, in copy order.
struct Placement {
    // Byte offset inside one TKTABLE element; the largest used is 212, a 4-byte field ending at
    // 216, well inside uint8_t.
    uint8_t element;
    Field field;
};

// Fields before the depth block. Bytes 2 to 7 hold trCode and token, and the depth block fills 60
// to 179.
constexpr Placement kHead[] = {
    {8, fld::BookType},     {10, fld::TradingStatus},     {12, fld::VolumeTradedToday},
    {16, fld::LastTradedPrice}, {20, fld::Indicator},     {22, fld::AuxLong1},
    {26, fld::LastTradeQuantity}, {30, fld::AuxLong2},    {34, fld::AuxLong3},
    {38, fld::AuxShort1},   {40, fld::AuxShort2},         {42, fld::AuxShort3},
    {44, fld::AuxLong4},    {48, fld::AuxLong5},          {52, fld::AuxLong6},
    {56, fld::AuxLong7},
};
// Fields after the depth block, which ends at 60 + 12 * 10 = 180.
constexpr Placement kTail[] = {
    {180, fld::AuxShort4},  {182, fld::AuxShort5},   {200, fld::ClosingPrice},
    {204, fld::OpenPrice},  {208, fld::HighPrice},   {212, fld::LowPrice},
};

// One layout's record, its field offsets known when compiled.
template <bool Cm>
struct Layout {
    static constexpr RecordLayout kLayout = Cm ? kCmLayout : kFoLayout;
    static constexpr const RecordTrace& kTrace = Cm ? kCmRecords : kFoRecords;
    static constexpr const TraceLine& kBanner = Cm ? kCmBanner : kFoBanner;

    template <const auto& Placements, size_t I>
    static void place(uint8_t* element, const uint8_t* record) {
        // P is constexpr, so the width test below is settled when compiled, and each placement
        // becomes a single load and store.
        constexpr Placement P = Placements[I];
        uint8_t* dst = element + P.element;
        // Record fields are read big-endian and stored in host order; a width other than 1 or 2 is
        // read as 4 bytes.
        const uint8_t* src = record + kLayout.offset(P.field);
        if constexpr (P.field.width == 1) *dst = *src;
        else if constexpr (P.field.width == 2) storeHost(dst, be16s(src));
        else storeHost(dst, be32s(src));
    }
    // The comma fold runs place in index order, so fields are copied in array order.
    template <const auto& Placements, size_t... I>
    static void placeAll(uint8_t* element, const uint8_t* record, std::index_sequence<I...>) {
        (place<Placements, I>(element, record), ...);
    }
    template <const auto& Placements>
    static void placeAll(uint8_t* element, const uint8_t* record) {
        placeAll<Placements>(element, record,
                             std::make_index_sequence<std::size(Placements)>());
    }
};

// A walk visitor that appends one TKTABLE element per record and keeps a 16-bit host-order record
// count in the table's first two bytes.
template <bool Cm>
class TkTableFiller final : public WalkVisitor {
    using L = Layout<Cm>;
    static constexpr const RecordTrace& t_ = L::kTrace;

public:
    TkTableFiller(uint8_t* records, int32_t printOnlyToken)
        : table_(records), printOnlyToken_(printOnlyToken) {
        // The count is stored at once, so a walk with no matching message still leaves a table
        // reading zero records.
        storeHost(table_, count_);
    }

    void message(const Message& m) override {
        const int32_t announced = m.noOfRecords();
        // A negative announced count skips the whole message without tracing; otherwise the count
        // is traced, but the loop runs over recordsInside instead.
        if (announced < 0) return;
        trace(t_.records, announced);
        // Narrowed to 16 bits to fit the 2-byte slot at element byte 2.
        const auto trCode = static_cast<int16_t>(m.trCode);
        const size_t n = m.recordsInside(L::kLayout);
        for (size_t i = 0; i < n; ++i) fill(m.record(L::kLayout, i).p, trCode);
    }

private:
    void fill(const uint8_t* record, int16_t trCode) {
        const Record r{record, L::kLayout};
        // Elements follow each other at the table stride, indexed by the records already written.
        uint8_t* e = table_ + size_t{TICKORA_TKTABLE_STRIDE} * count_;
        storeHost(e + 2, trCode);
        const int32_t token = r.token();
        trace(t_.token, token);
        storeHost(e + 4, token);
        L::template placeAll<kHead>(e, r.p);
        // The 40 depth lines of a record print whatever the debug switch
        // says: laid out in one piece, straight into the console batch (the
        // walk's), then printed at once.
        const bool printDepth = prints(t_.depth);
        // When depth lines print, they are formatted straight into the walk's console batch if
        // batchRoom grants 2560 bytes. Otherwise they go into this local buffer and are printed
        // once. When they don't print, nothing is formatted.
        char lines[40 * kDepthLineBytes];
        char* const room = printDepth ? batchRoom(sizeof lines) : nullptr;
        char* const start = room ? room : lines;
        char* out = start;
        for (int k = 0; k < 10; ++k) {
            // Entry k takes 12 bytes from byte 60 + 12 * k, holding quantity, price, orders and
            // flag; for k = 9 that is bytes 168 to 179.
            uint8_t* entry = e + 60 + 12 * k;
            const int32_t qty = r.i32(fld::depthQuantity(k));
            const int32_t price = r.i32(fld::depthPrice(k));
            const int16_t orders = r.i16(fld::depthOrders(k));
            const int16_t flag = r.i16(fld::depthFlag(k));
            storeHost(entry, qty);
            storeHost(entry + 4, price);
            storeHost(entry + 8, orders);
            storeHost(entry + 10, flag);
            if (!printDepth) continue;
            // Four lines per entry, so ten entries give the 40 lines the buffer allows for.
            for (int32_t v : {qty, price, int32_t{orders}, int32_t{flag}})
                out = formatIntLine(out, t_.depth, v);
        }
        // batchTake commits what was written up to out.
        if (room) batchTake(out);
        else if (printDepth) sayBytes(lines, static_cast<size_t>(out - lines));
        L::template placeAll<kTail>(e, r.p);
        // Read only for the trace below; it is not stored in the table.
        const double totalBuy = r.f64(fld::TotalBuyQuantity);

        // printOnlyToken 0 traces every record, and any other value traces only that token. The
        // table is filled either way.
        if (printOnlyToken_ == 0 || printOnlyToken_ == token) {
            if (printOnlyToken_ != 0) trace(t_.printingOnly, printOnlyToken_);
            trace(t_.totalBuy, totalBuy);
            traceKnown<L::kBanner>(token);
            trace(t_.bookType, r.i16(fld::BookType));
            trace(t_.tradingStatus, r.i16(fld::TradingStatus));
            trace(t_.closingPrice, r.i32(fld::ClosingPrice));
            trace(t_.openPrice, r.i32(fld::OpenPrice));
            trace(t_.volume, r.i32(fld::VolumeTradedToday));
        }
        // The count is stored after every record, so the header is right even when the walk stops
        // partway.
        ++count_;
        storeHost(table_, count_);
    }

    uint8_t* table_;
    int32_t printOnlyToken_;
    // 16 bits, to match the 2-byte count at the head of the table.
    uint16_t count_ = 0;
};

template <bool Cm>
int processMbpOf(const WalkBuffers& buffers, int32_t filterTrCode, uint8_t* records,
                 int32_t printOnlyToken) {
    TkTableFiller<Cm> filler(records, printOnlyToken);
    WalkOptions options;
    // The walk's header dump takes the form of the record layout being filled.
    options.dump = Cm ? HeaderDump::CM : HeaderDump::FO;
    return static_cast<int>(walk(buffers, filterTrCode, Cm ? kCmWalk : kFoWalk, options, filler));
}

}  // namespace

// Turns the runtime layout flag into the compile-time Layout choice.
int processMbp(const WalkBuffers& buffers, int32_t filterTrCode, uint8_t* records,
               int32_t printOnlyToken, bool cmLayout) {
    return cmLayout ? processMbpOf<true>(buffers, filterTrCode, records, printOnlyToken)
                    : processMbpOf<false>(buffers, filterTrCode, records, printOnlyToken);
}

}  // namespace tk

// The trailing short is ignored, and the caller's TKTABLE is filled in the F&O layout.
int ProcessMBP(char* packet, char* scratch, int filterTrCode, TKTABLE* records,
               int printOnlyToken, short) {
    return tk::processMbp(tk::exportBuffers(packet, scratch), filterTrCode, records->bytes,
                          printOnlyToken, false);
}

// Same as ProcessMBP but fills the table in the CM layout.
int ProcessMBP_CM(char* packet, char* scratch, int filterTrCode, TKTABLE* records,
                  int printOnlyToken, short) {
    return tk::processMbp(tk::exportBuffers(packet, scratch), filterTrCode, records->bytes,
                          printOnlyToken, true);
}
