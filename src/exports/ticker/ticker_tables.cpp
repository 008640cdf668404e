#include "exports/ticker/ticker_tables.h"

#include "exports/rows.h"
#include "trace/traced_walk.h"
#include "trace/trace_records.h"
#include "tickora/tickora.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Every byte of a ticker record is one of the fields the tables keep, so
// where the compiler targets SSE2 (the x86-64 library) four records at a
// time go in as 128-bit rows and come out as four rows of each column:
// four loads and a store per column instead of a load and a store per
// field. A message of fewer than four records, and every one elsewhere,
// goes through the shape's own copy.
//
// What the four-row copy takes each table's steps to be, in order (checked
// when compiled against the placements above).
struct StepRead {
    CopyStep::Kind kind;
    unsigned src, stride;
};
template <size_t N, size_t M>
constexpr bool stepsRead(const RowShapeOf<N>& shape, const StepRead (&read)[M]) {
    if (shape.count != M) return false;
    for (size_t i = 0; i < M; ++i) {
        const CopyStep& s = shape.steps[i];
        if (s.kind != read[i].kind || s.src != read[i].src || s.stride != read[i].stride)
            return false;
    }
    return true;
}
constexpr StepRead kFoRead[] = {
    {CopyStep::Word, 0, 4},   {CopyStep::Half16, 4, 2}, {CopyStep::Word, 6, 4},
    {CopyStep::Word, 10, 4},  {CopyStep::Word, 14, 4},  {CopyStep::Word, 18, 4},
    {CopyStep::Word, 22, 4},
};
constexpr StepRead kCmRead[] = {
    {CopyStep::Half16, 0, 2}, {CopyStep::Half16, 2, 2}, {CopyStep::Word, 4, 4},
    {CopyStep::Word, 8, 4},   {CopyStep::Word, 12, 4},
};
static_assert(kFoTickerLayout.size == 26 && stepsRead(kFoTable, kFoRead),
              "the F&O record as the four-row copy reads it");
static_assert(kCmTickerLayout.size == 16 && stepsRead(kCmTable, kCmRead),
              "the CM record as the four-row copy reads it");

#if defined(__SSE2__)
namespace four {

__m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The two bytes of every 16-bit lane swapped.
__m128i swap16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
// Every 32-bit lane read big endian, in host order.
__m128i swap32(__m128i v) {
    v = swap16(v);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
}
// Rows of four 32-bit lanes into columns: a gets every row's lane 0, and so on.
void transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
    const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}
// The low 16 bits of the four 32-bit lanes, as four 16-bit entries at p.
void storeLowHalves(uint8_t* p, __m128i v) {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xD8), 0xD8);  // halves 0 2 1 3, 4 6 5 7
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi32(v, 0xD8));
}

template <const auto& Shape, size_t I>
uint8_t* at(uint8_t* table, size_t row) {
    return rowOf(Shape.steps[I], table, row);
}

// F&O record: token 0-3, market type 4-5, price 6-9, then four words 10-25.
void foRows(uint8_t* table, size_t row, const uint8_t* r) {
    constexpr size_t n = kFoTickerLayout.size;
    // Lanes: token, bytes 2-5, bytes 4-7 (market type first), price.
    const auto head = [](const uint8_t* p) {
        const __m128i x = load(p);
        return _mm_unpacklo_epi32(x, _mm_srli_si128(x, 2));
    };
    __m128i a = head(r), b = head(r + n), c = head(r + 2 * n), d = head(r + 3 * n);
    __m128i e = load(r + 10), f = load(r + n + 10), g = load(r + 2 * n + 10),
            h = load(r + 3 * n + 10);
    transpose(a, b, c, d);
    transpose(e, f, g, h);
    store(at<kFoTable, 0>(table, row), swap32(a));
    storeLowHalves(at<kFoTable, 1>(table, row), swap16(c));
    store(at<kFoTable, 2>(table, row), swap32(d));
    store(at<kFoTable, 3>(table, row), swap32(e));
    store(at<kFoTable, 4>(table, row), swap32(f));
    store(at<kFoTable, 5>(table, row), swap32(g));
    store(at<kFoTable, 6>(table, row), swap32(h));
}

// CM record: token 0-1, market type 2-3, then three words 4-15.
void cmRows(uint8_t* table, size_t row, const uint8_t* r) {
    constexpr size_t n = kCmTickerLayout.size;
    __m128i a = load(r), b = load(r + n), c = load(r + 2 * n), d = load(r + 3 * n);
    transpose(a, b, c, d);
    a = swap16(a);
    storeLowHalves(at<kCmTable, 0>(table, row), a);
    storeLowHalves(at<kCmTable, 1>(table, row), _mm_srli_epi32(a, 16));
    store(at<kCmTable, 2>(table, row), swap32(b));
    store(at<kCmTable, 3>(table, row), swap32(c));
    store(at<kCmTable, 4>(table, row), swap32(d));
}

}  // namespace four
#endif

template <const auto& Shape, void (*FourRows)(uint8_t*, size_t, const uint8_t*)>
void copyTickerRows(uint8_t* table, size_t row, const uint8_t* record, size_t count) {
#if defined(__SSE2__)
    if (count >= 4) {
        // The last four rows end the table's part, those before them
        // written once more with the same values.
        for (size_t i = 0; i + 4 < count; i += 4)
            FourRows(table, row + i, record + i * Shape.layout.size);
        FourRows(table, row + count - 4, record + (count - 4) * Shape.layout.size);
        return;
    }
#endif
    copyRowsOf<Shape>(table, row, record, count);
}

#if defined(__SSE2__)
constexpr RowShape kFoRows = withCopy(rows<kFoTable>(), &copyTickerRows<kFoTable, four::foRows>);
constexpr RowShape kCmRows = withCopy(rows<kCmTable>(), &copyTickerRows<kCmTable, four::cmRows>);
#else
constexpr RowShape kFoRows = rows<kFoTable>();
constexpr RowShape kCmRows = rows<kCmTable>();
#endif

class FoTableVisitor final : public WalkVisitor {
public:
    FoTableVisitor(void* table, TraceRecords& log, const TickerTableRules& rules)
        : entries_(static_cast<uint8_t*>(table), kFoRows), log_(log), rules_(rules) {}

    void codeRead(const Message& m) override {
        if (rules_.foundTrCodeRecords) log_.bare("\nFound TrCode = %hd\n", int16_t(m.trCode));
    }
    // The first 30 records of the packet fill the table; every record is
    // traced and logged.
    void message(const Message& m) override {
        entries_.copy(m);
        if (!log_.on() && !prints(rules_.trace.record)) return;
        const size_t n = m.recordsInside(kFoTickerLayout);
        for (size_t i = 0; i < n; ++i) {
            const Record r = m.record(kFoTickerLayout, i);
            const auto k = static_cast<int32_t>(i);
            trace(rules_.trace.record, k, le32s(r.p));
            log_.bare("Token[%d] = %ld", k, r.token());
            log_.bare("MarketType[%d] = %d", k, r.u16(tick::MarketType));
        }
    }
    int32_t entries() const { return entries_.rows(); }

private:
    RowCopier entries_;
    TraceRecords& log_;
    const TickerTableRules& rules_;
};

class CmTableVisitor final : public WalkVisitor {
public:
    explicit CmTableVisitor(void* table) : entries_(static_cast<uint8_t*>(table), kCmRows) {}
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
    TraceRecords log(name, r.logAlways || logSwitchOn(logSwitch));

    log.framed("Starting Get Ticker");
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
    if (r.closingRecords && blocks <= 0) log.bare("No of packets = %d", blocks);

    FoTableVisitor visitor(table, log, r);
    walkWith(b, filterTrCode, t.walk, WalkOptions{}, visitor);

    if (!r.closingRecords) {
        if (prints(t.packetText)) trace(t.packetText, log.show(b.packet, b.packetCapacity));
        return visitor.entries();
    }
    log.inputBuffer(b.packet, b.packetCapacity);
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
    options.dump = HeaderDump::CM;
    walkWith(b, filterTrCode, trace, options, visitor);
    return visitor.entries();
}

void tickerOpening(char (&name)[kFileNameCapacity], const TickerTrace& t, const WalkBuffers& b) {
    datedTraceFileName(name, kTickerLogPrefix);
    trace(t.start);
    if (prints(t.bufferLength))
        trace(t.bufferLength, static_cast<int32_t>(leadingLength(b.packet, b.packetCapacity)));
}

}  // namespace tk
