// GetTickerAndMarket: each matching ticker message, header and F&O records,
// into the caller's ticker image in host byte order.
#include <cstring>

#include "exports/rows.h"
#include "trace/traced_walk.h"
#include "trace/trace_records.h"
#include "exports/ticker/ticker_tables.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// Record k's fields at image offset 42 + 26 * k, each at its record offset.
constexpr Placement imageField(Field f) {
    return {static_cast<uint16_t>(kFirstRecord + f.fo), kFoTickerLayout.size, f.width, f};
}
constexpr Placement kImageFields[] = {
    imageField(tick::Token),        imageField(tick::MarketType), imageField(tick::FillPrice),
    imageField(tick::FillVolume),   imageField(tick::OpenInterest), imageField(tick::DayHiOI),
    imageField(tick::DayLoOI),
};
constexpr auto kImage = rowShape(kFoTickerLayout, kImageFields, TICKORA_TICKER_IMAGE_CAPACITY,
                                 TICKORA_TICKER_IMAGE_MAX_RECORDS);
static_assert(TICKORA_TICKER_RECORD_SIZE_FO == kFoTickerLayout.size &&
                  TICKORA_TICKER_RECORD_SIZE_CM == kCmTickerLayout.size,
              "record sizes stated to hosts");
static_assert(TICKORA_TICKER_IMAGE_MAX_RECORDS ==
                  (TICKORA_SCRATCH_CAPACITY - kPrefixSize - kFirstRecord) / kFoTickerLayout.size,
              "the image holds the largest message one block can decompress to");

// The broadcast header at image offsets 0-39: the numbers in host order,
// the other bytes as sent.
void copyHeader(uint8_t* image, const uint8_t* h) {
    std::memcpy(image, h, kHeaderSize);
    storeHost(image + hdr::HeaderLong, be32(h + hdr::HeaderLong));
    storeHost(image + hdr::TrCode, be16(h + hdr::TrCode));
    storeHost(image + hdr::HeaderCode, be16(h + hdr::HeaderCode));
    storeHost(image + hdr::MessageLength, be16(h + hdr::MessageLength));
}

// No packets line.
constexpr TickerTrace kTrace =
    tickerTrace(Print::Never, Print::Always, Print::Always, Print::Always, Print::Always);
// Its record line and walk lines on their own, so that their texts are known
// where lines are laid out.
constexpr TraceLine kRecordLine = kTrace.record;
constexpr WalkTrace kWalk = kTrace.walk;

class ImageVisitor final : public WalkVisitor {
public:
    explicit ImageVisitor(void* image) : image_(static_cast<uint8_t*>(image)) {}

    // Each message over the image again from offset 0: the image keeps the
    // last one, and the result counts its records. A line per record copied,
    // laid out back to back.
    void message(const Message& m) override {
        copyHeader(image_, m.header());
        RowCopier records(image_, rows<kImage>());
        records.copy(m);
        records_ = records.rows();
        storeHost(image_ + kNoOfRecords, static_cast<uint16_t>(records_));
        if (!prints(kRecordLine)) return;
        sayLaidOut(kRecordLine.compiled.maxBytes, static_cast<size_t>(records_),
                   [&](char* out, size_t k) {
                       return layOutLine<kRecordLine>(
                           out, static_cast<int32_t>(k), le32s(m.record(kImage.layout, k).p));
                   });
    }
    int32_t records() const { return records_; }

private:
    uint8_t* image_;
    int32_t records_ = 0;
};

int32_t getTickerAndMarket(const WalkBuffers& b, int32_t filterTrCode, void* image) {
    ConsoleBatch console;
    char name[kFileNameCapacity];
    tickerOpening(name, kTrace, b);  // the name only: no record is written
    ImageVisitor visitor(image);
    walkKnown<kWalk>(b, filterTrCode, WalkOptions{}, visitor);
    TraceRecords text(name, false);
    trace(kTrace.packetText, text.show(b.packet, b.packetCapacity));
    return visitor.records();
}

}  // namespace
}  // namespace tk

extern "C" int32_t TICKORA_STDCALL GetTickerAndMarket(const char* packet, char* scratch,
                                                      int32_t filterTrCode, int32_t, int32_t,
                                                      void* tickerImage) {
    return tk::getTickerAndMarket(tk::exportBuffers(packet, scratch), filterTrCode, tickerImage);
}
