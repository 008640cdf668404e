/*
 * Fills the caller's ticker tables from the records of walked messages. Each table is a rowShape
 * that lays one field after another, column by column: F&O Token's 30 four-byte entries fill
 * 0-119, MarketType's 30 two-byte ones 120-179, and so on. A RowCopier inside a walk visitor
 * copies each message's records into the table, and its row count is the result. tickerTable wraps
 * the F&O walk with rule-driven trace and log output around it, while cmTickerTable only writes an
 * optional opening log.
 */
#include "ticker/ticker_tables.h"

#include "core/rows.h"
#include "core/walk_loop.h"
#include "frame/trace_records.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

constexpr Placement kFoEntries[] = {
    {0, 4, 4, tick::Token},          {120, 2, 2, tick::MarketType},
    {180, 4, 4, tick::FillPrice},    {300, 4, 4, tick::FillVolume},
    {420, 4, 4, tick::OpenInterest}, {540, 4, 4, tick::DayHiOI},
    {660, 4, 4, tick::DayLoOI},
};
constexpr Placement kCmEntries[] = {
    {0, 2, 2, tick::Token},        {60, 2, 2, tick::MarketType},
    {120, 4, 4, tick::FillPrice},  {240, 4, 4, tick::FillVolume},
    {360, 4, 4, tick::CmExtraValue},
};
constexpr auto kFoTable = rowShape(kFoTickerLayout, kFoEntries, TICKORA_TICKER_TABLE_BYTES,
                                   TICKORA_TICKER_ENTRIES);
constexpr auto kCmTable = rowShape(kCmTickerLayout, kCmEntries, TICKORA_TICKER_TABLE_CM_BYTES,
                                   TICKORA_TICKER_ENTRIES);

// Besides copying records, it logs a line per code read and two lines per record when the rules
// ask.
class FoTableVisitor final : public WalkVisitor {
public:
    FoTableVisitor(void* table, TraceRecords& log, const TickerTableRules& rules)
        : entries_(static_cast<uint8_t*>(table), rows<kFoTable>()), log_(log), rules_(rules) {}

    void codeRead(const Message& m) override {
        if (rules_.foundTrCodeRecords) log_.bare("\nFound TrCode = %hd\n", int16_t(m.trCode));
    }
    // The first 30 records of the packet fill the table; every record is
    // traced and logged.
    void message(const Message& m) override {
        entries_.copy(m);
        // The per-record loop runs only when the log or the record trace will print.
        if (!log_.on() && !prints(rules_.trace.record)) return;
        // This loop covers every record in the message, including any beyond the rows the table
        // keeps.
        const size_t n = m.recordsInside(kFoTickerLayout);
        for (size_t i = 0; i < n; ++i) {
            const Record r = m.record(kFoTickerLayout, i);
            const auto k = static_cast<int32_t>(i);
            trace(rules_.trace.record, k, le32s(r.p));
            log_.bare("Token[%d] = %ld", k, r.token());
            log_.bare("MarketType[%d] = %d", k, r.u16(tick::MarketType));
        }
    }
    // The rows filled over the whole walk, capped at the table's entry count.
    int32_t entries() const { return entries_.rows(); }

private:
    RowCopier entries_;
    TraceRecords& log_;
    const TickerTableRules& rules_;
};

class CmTableVisitor final : public WalkVisitor {
public:
    explicit CmTableVisitor(void* table) : entries_(static_cast<uint8_t*>(table), rows<kCmTable>()) {}
    void message(const Message& m) override { entries_.copy(m); }
    int32_t entries() const { return entries_.rows(); }

private:
    RowCopier entries_;
};

}  // namespace

int32_t tickerTable(const WalkBuffers& b, int32_t filterTrCode, int32_t logSwitch, void* table,
                    const TickerTableRules& r) {
    ConsoleBatch console;
    char name[kFileNameCapacity];
    const TickerTrace& t = r.trace;
    tickerOpening(name, t, b);
    // The log is on when the rules say always or the caller's switch is on.
    TraceRecords log(name, r.logAlways || logSwitchOn(logSwitch));

    log.framed("Starting Get Ticker");
    // recordsFirst only changes the order of the trace lines: both buffers first, then both
    // traces, or each buffer with its own trace.
    if (r.recordsFirst) {
        log.inputBuffer(b.packet, b.packetCapacity);
        log.uncompBuffer(b.scratch, b.scratchCapacity);
        trace(t.packetText, log.text());
        trace(t.scratchText, log.text());
    } else {
        log.inputBuffer(b.packet, b.packetCapacity);
        trace(t.packetText, log.text());
        log.uncompBuffer(b.scratch, b.scratchCapacity);
        trace(t.scratchText, log.text());
    }
    const int32_t blocks = blockCount(b.packet);
    // The block count line is logged only for a count of zero or less, and only under
    // closingRecords.
    if (r.closingRecords && blocks <= 0) log.bare("No of packets = %d", blocks);

    FoTableVisitor visitor(table, log, r);
    walkWith(b, filterTrCode, t.walk, WalkOptions{}, visitor);

    // Without closingRecords the closing dump is skipped and only the packet text may be traced.
    if (!r.closingRecords) {
        if (prints(t.packetText)) trace(t.packetText, log.show(b.packet, b.packetCapacity));
        return visitor.entries();
    }
    log.inputBuffer(b.packet, b.packetCapacity);
    // Whichever order recordsFirst chose, the packet text is traced exactly once in the closing
    // part.
    if (!r.recordsFirst) trace(t.packetText, log.text());
    log.uncompBuffer(b.scratch, b.scratchCapacity);
    log.bare("Get Ticker Over\n*****************");
    if (r.recordsFirst) trace(t.packetText, log.text());
    return visitor.entries();
}

int32_t cmTickerTable(const WalkBuffers& b, int32_t filterTrCode, int32_t logSwitch, void* table,
                      const WalkTrace& trace, bool log) {
    // The name line goes out in one write of its own; the walk's lines
    // collect in the walk's batch.
    if (log) {
        char name[kFileNameCapacity];
        datedTraceFileName(name, kTickerLogPrefix);
        // The name is built whenever `log` is set, but the file is written only when the switch is
        // also on.
        if (logSwitchOn(logSwitch)) {
            TraceFile file(name);
            file.record(0, "Starting Get Ticker");
            const int32_t blocks = blockCount(b.packet);
            if (blocks <= 0) {
                char text[32];
                formatTo(text, sizeof text, "No of packets = %d", blocks);
                file.record(1, text);
            }
        }
    }
    CmTableVisitor visitor(table);
    WalkOptions options;
    // The CM walk dumps headers in the CM form; the rest of its options are defaults.
    options.dump = HeaderDump::CM;
    walkWith(b, filterTrCode, trace, options, visitor);
    return visitor.entries();
}

void tickerOpening(char (&name)[kFileNameCapacity], const TickerTrace& t, const WalkBuffers& b) {
    datedTraceFileName(name, kTickerLogPrefix);
    trace(t.start);
    // The length is measured only when that line will print.
    if (prints(t.bufferLength))
        trace(t.bufferLength, static_cast<int32_t>(leadingLength(b.packet, b.packetCapacity)));
}

}  // namespace tk
