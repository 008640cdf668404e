// WriteTickerAndMarket: every field of every F&O ticker record of the
// packet's 7202 messages as a line of the ticker log.
#include "trace/trace_records.h"
#include "exports/ticker/ticker_tables.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// The code the walk is asked to match; the skip record names it as the one expected.
constexpr int32_t kTickerTrCode = 7202;

class LogVisitor final : public WalkVisitor {
public:
    explicit LogVisitor(TraceRecords& log) : log_(log) {}

    void codeRead(const Message&) override { log_.timed("Start reading packet for TR-CODE 7202"); }
    // Every record inside the message, as many as the F&O layout fits, is traced with its index
    // and its token bytes read little endian, and then all seven of its fields are logged.
    void message(const Message& m) override {
        const size_t n = m.recordsInside(kFoTickerLayout);
        for (size_t i = 0; i < n; ++i) {
            const Record r = m.record(kFoTickerLayout, i);
            const auto k = static_cast<int32_t>(i);
            trace(kTickerAlways.record, k, le32s(r.p));
            log_.bare("Token[%i] = %ld\n", k, r.token());
            log_.bare("MarketType[%i] = %i\n", k, r.u16(tick::MarketType));
            log_.bare("FillPrice[%i] = %ld\n", k, r.i32(tick::FillPrice));
            log_.bare("FillVolume[%d] = %ld\n", k, r.i32(tick::FillVolume));
            log_.bare("OpenInterest[%d] = %ld\n", k, r.i32(tick::OpenInterest));
            log_.bare("DayHiOI[%d] = %ld\n", k, r.i32(tick::DayHiOI));
            log_.bare("DayLoOI[%d] = %ld\n", k, r.i32(tick::DayLoOI));
        }
        // Summed over all matching messages, so the count returned is every record logged, not
        // only the 30 a ticker table keeps.
        records_ += static_cast<int32_t>(n);
    }
    void otherMessage(const Message& m) override {
        log_.bare("GetTicker:- Different TRCode [%i] / Expecting = [%i] .... Skipped \n", m.trCode,
                  kTickerTrCode);
    }
    int32_t records() const { return records_; }

private:
    TraceRecords& log_;
    int32_t records_ = 0;
};

// The packet's text is shown before the walk and again after it; the scratch text is shown only
// before.
int32_t writeTickerAndMarket(const WalkBuffers& b) {
    ConsoleBatch console;
    char name[kFileNameCapacity];
    const TickerTrace& t = kTickerAlways;
    tickerOpening(name, t, b);
    TraceRecords log(name);
    trace(t.packetText, log.show(b.packet, b.packetCapacity));
    trace(t.scratchText, log.show(b.scratch, b.scratchCapacity));
    LogVisitor visitor(log);
    walk(b, kTickerTrCode, t.walk, WalkOptions{}, visitor);
    trace(t.packetText, log.show(b.packet, b.packetCapacity));
    return visitor.records();
}

}  // namespace
}  // namespace tk

// The leading argument is ignored; the log is kept without any switch.
extern "C" int32_t TICKORA_STDCALL WriteTickerAndMarket(int32_t, const char* packet, char* scratch) {
    return tk::writeTickerAndMarket(tk::exportBuffers(packet, scratch));
}
