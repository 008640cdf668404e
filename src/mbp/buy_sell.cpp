/*
 * Fills a caller's six-column buy/sell table from an FO broadcast packet and notes the call in a
 * dated packet trace file. getBuySell records what it was handed, then walks the packet with a
 * BuySellVisitor. The visitor's RowCopier puts each record of a matching message into the next row
 * and logs that row's token and LTP. Every record is formatted in the one text buffer getBuySell
 * owns, and each is written out before the next is formatted.
 */
#include "mbp/buy_sell.h"

#include <cstring>

#include "frame/console.h"
#include "frame/trace_file.h"
#include "mbp/reader_trace.h"
#include "mbp/row_reader.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// Column c starts at byte 120 * c and its rows are 4 bytes apart, so row 29 of the last column
// ends at 600 + 116 + 4 = 720 bytes into the table.
constexpr Placement kColumns[] = {
    column(0, fld::Token),
    column(1, fld::LastTradedPrice),
    column(2, fld::depthPrice(0)),
    column(3, fld::depthPrice(5)),
    column(4, fld::depthQuantity(0)),
    column(5, fld::depthQuantity(5)),
};
constexpr auto kShape = rowShape(kFoLayout, kColumns, TICKORA_BUY_SELL_TABLE_BYTES);

// Bare records into the packet trace file, each formatted in the call's text
// buffer. A file that cannot be opened costs only its records.
class PacketTrace {
public:
    PacketTrace(const char* path, char* text) : path_(path), text_(text) {}

    // formatTo cuts the text to the buffer and zero-terminates it; mode 1 is the bare record
    // shape.
    template <typename... Values>
    void record(const char* format, Values... values) {
        formatTo(text_, kTraceTextCapacity, format, values...);
        writeLogRecord(1, text_, path_);
    }

    // The bytes of `area` before its first zero byte, within `capacity`.
    void leadingText(const uint8_t* area, size_t capacity) {
        const size_t n = leadingLength(area, capacity);
        std::memcpy(text_, area, n);
        text_[n] = '\0';
        writeLogRecord(1, text_, path_);
    }

    // The cap keeps one byte for the terminator leadingText writes after the copy. A zero at index
    // 3 gives 3; an area with no zero inside the capped range gives the whole capped range.
    static size_t leadingLength(const uint8_t* area, size_t capacity) {
        if (capacity > kTraceTextCapacity - 1) capacity = kTraceTextCapacity - 1;
        const void* zero = std::memchr(area, 0, capacity);
        return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - area) : capacity;
    }

private:
    const char* path_;
    char* text_;
};

class BuySellVisitor final : public WalkVisitor {
public:
    BuySellVisitor(void* table, PacketTrace& file, int32_t filterTrCode)
        : rows_(static_cast<uint8_t*>(table), tk::rows<kShape>()),
          file_(file),
          filter_(filterTrCode) {}

    void message(const Message& m) override {
        file_.record("\t\t GetLTP:FOUND trcode %i\n", m.trCode);
        const int32_t announced = m.noOfRecords();
        // A negative announced count is not recorded.
        if (announced >= 0) file_.record("\t\t GetMBP:FOUND Records %i\n", announced);
        // At most 30 rows are filled over the whole walk; later records are neither copied nor
        // logged.
        rows_.copy(m, [this](const Record& r) {
            file_.record("\t\t GetMBP:FOUND Token %ld\n", r.token());
            file_.record("\t\t GetMBP:FOUND LTP %i\n", r.i32(fld::LastTradedPrice));
        });
    }
    void otherMessage(const Message& m) override {
        file_.record("Skipped as different tr code was recieved ::: trCode[%i]\tfilterTrCode[%i]\n",
                     m.trCode, filter_);
    }
    void decompressed() override { file_.record("Decompression completed"); }

    int32_t rows() const { return rows_.rows(); }

private:
    RowCopier rows_;
    PacketTrace& file_;
    int32_t filter_;
};

}  // namespace

int32_t getBuySell(const WalkBuffers& b, int32_t filterTrCode, void* table) {
    char name[kFileNameCapacity];
    datedTraceFileName(name, "PacketTraceLog_");
    char text[kTraceTextCapacity];
    PacketTrace file(name, text);

    // What the call was handed, before the walk touches the scratch buffer.
    const auto packetLength =
        static_cast<int32_t>(PacketTrace::leadingLength(b.packet, b.packetCapacity));
    file.record("Length Of Input Buffer With StrLen = %d", packetLength);
    file.record("Length Of Input Buffer With StrLen = %d", packetLength);
    file.record("Input Buffer : ");
    file.leadingText(b.packet, b.packetCapacity);
    file.record("Length Of Input UnComp Buffer With StrLen = %d",
                static_cast<int32_t>(PacketTrace::leadingLength(b.scratch, b.scratchCapacity)));
    file.record("Uncomp Buffer : ");
    file.leadingText(b.scratch, b.scratchCapacity);
    // The head line reads bytes 0, 2 and 3: the tag as a character and the block count in both
    // byte orders.
    if (b.packetCapacity >= 4) {
        file.record(kFoReaderTrace.packets.text, static_cast<char>(b.packet[0]),
                    static_cast<int32_t>(le16s(b.packet + 2)),
                    static_cast<int32_t>(be16s(b.packet + 2)));
    }

    BuySellVisitor visitor(table, file, filterTrCode);
    WalkOptions options;
    options.dump = HeaderDump::FO;
    // Message headers are dumped in FO form.
    walk(b, filterTrCode, kFoReaderTrace, options, visitor);
    file.record("GetMBP Done closing method now!!");
    return visitor.rows();
}

}  // namespace tk
