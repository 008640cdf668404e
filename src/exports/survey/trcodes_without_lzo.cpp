// GetTrCodesWithoutLzo (profile capture): which blocks of a packet are
// compressed, and the code of each uncompressed message, in the capture log.
#include "trace/trace_records.h"
#include "exports/mbp/reader_trace.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// Only three lines are set: the F&O reader's block-length line and the CM reader's final-size and
// done lines. The other seven stay default.
constexpr WalkTrace kTrace{
    {}, {}, kFoReaderTrace.blockLength, {}, {}, {}, {}, {},
    kCmReaderTrace.finalSize, kCmReaderTrace.done,
};

// Writes one capture-log line for each block the walk passes over, and two lines for each message
// it reaches.
class CaptureVisitor final : public WalkVisitor {
public:
    explicit CaptureVisitor(TraceRecords& log) : log_(log) {}
    void passedOver() override { log_.bare("Compressed packet found skipping"); }
    void message(const Message& m) override {
        log_.bare("Uncompressed  packet found going for 7207/03");
        log_.bare("Found trCode without compression = %d", m.trCode);
    }

private:
    TraceRecords& log_;
};

}  // namespace
}  // namespace tk

// Always returns 1. The log goes to a file named from the dated "TrCodeCapturesWComp_" prefix.
extern "C" int32_t TICKORA_STDCALL GetTrCodesWithoutLzo(const char* packet, int32_t) {
    tk::ConsoleBatch console;
    char name[tk::kFileNameCapacity];
    tk::datedTraceFileName(name, "TrCodeCapturesWComp_");
    tk::TraceRecords log(name);
    log.framed("Starting Get Ticker");
    const tk::WalkBuffers b = tk::exportBuffers(packet);
    log.bare("No of packets = %d", tk::blockCount(b.packet));
    tk::CaptureVisitor visitor(log);
    tk::WalkOptions o;
    // Filtering is turned off, so the walk does not select messages by the 0 code passed below,
    // and it dumps no headers.
    o.blocks = tk::Blocks::InPlaceZero;
    o.dump = tk::HeaderDump::None;
    o.filtered = false;
    tk::walk(b, 0, tk::kTrace, o, visitor);
    return 1;
}
