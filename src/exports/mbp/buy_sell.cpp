/*
 * Fills the six-column buy/sell table from one packet while appending a trace to a dated log file.
 * getBuySell logs the caller's packet and scratch buffers, plus a header line when the packet has
 * at least four bytes. It then walks the packet in the F&O layout with BuySellVisitor. The visitor
 * passes each message to its RowCopier and traces the trade code, the announced record count, and
 * each record's token and last traded price. The number of rows copied is returned.
 */
#include "exports/mbp/buy_sell.h"

#include "trace/console.h"
#include "trace/trace_file.h"
#include "trace/trace_records.h"
#include "exports/mbp/reader_trace.h"
#include "exports/mbp/row_reader.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// Best buy and best sell sit at depth 0 and depth 5, so columns 2-5 are their prices, then their
// quantities.
constexpr Placement kColumns[] = {
    column(0, fld::Token),
    column(1, fld::LastTradedPrice),
    column(2, fld::depthPrice(0)),
    column(3, fld::depthPrice(5)),
    column(4, fld::depthQuantity(0)),
    column(5, fld::depthQuantity(5)),
};
// Records are located with the F&O layout, and rows are bounded by the table's byte size.
constexpr auto kShape = rowShape(kFoLayout, kColumns, TICKORA_BUY_SELL_TABLE_BYTES);

class BuySellVisitor final : public WalkVisitor {
public:
    BuySellVisitor(void* table, TraceRecords& file, int32_t filterTrCode)
        : rows_(static_cast<uint8_t*>(table), tk::rows<kShape>()),
          file_(file),
          filter_(filterTrCode) {}

    void message(const Message& m) override {
        file_.bare("\t\t GetLTP:FOUND trcode %i\n", m.trCode);
        const int32_t announced = m.noOfRecords();
        // A negative announced count is left out of the trace.
        if (announced >= 0) file_.bare("\t\t GetMBP:FOUND Records %i\n", announced);
        rows_.copy(m, [this](const Record& r) {
            file_.bare("\t\t GetMBP:FOUND Token %ld\n", r.token());
            file_.bare("\t\t GetMBP:FOUND LTP %i\n", r.i32(fld::LastTradedPrice));
        });
    }
    void otherMessage(const Message& m) override {
        file_.bare("Skipped as different tr code was recieved ::: trCode[%i]\tfilterTrCode[%i]\n",
                     m.trCode, filter_);
    }
    void decompressed() override { file_.bare("Decompression completed"); }

    int32_t rows() const { return rows_.rows(); }

private:
    RowCopier rows_;
    TraceRecords& file_;
    int32_t filter_;
};

}  // namespace

int32_t getBuySell(const WalkBuffers& b, int32_t filterTrCode, void* table) {
    char name[kFileNameCapacity];
    datedTraceFileName(name, "PacketTraceLog_");
    TraceRecords file(name);

    // What the call was handed, before the walk touches the scratch buffer.
    file.inputBuffer(b.packet, b.packetCapacity, 2);
    file.uncompBuffer(b.scratch, b.scratchCapacity);
    if (b.packetCapacity >= 4) {
        // Traces the first byte as a character, the signed 16-bit field at kBlockCount, and the
        // block count.
        file.bare(kFoReaderTrace.packets.text, static_cast<char>(b.packet[0]),
                    static_cast<int32_t>(le16s(b.packet + kBlockCount)), blockCount(b.packet));
    }

    BuySellVisitor visitor(table, file, filterTrCode);
    WalkOptions options;
    options.dump = HeaderDump::FO;
    walk(b, filterTrCode, kFoReaderTrace, options, visitor);
    file.bare("GetMBP Done closing method now!!");
    return visitor.rows();
}

}  // namespace tk
