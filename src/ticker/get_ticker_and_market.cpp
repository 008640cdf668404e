// GetTickerAndMarket: each matching ticker message, header and F&O records,
// into the caller's ticker image in host byte order.
#include <cstring>

#include "core/rows.h"
#include "frame/trace_records.h"
#include "ticker/ticker_tables.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

// Record k's fields at image offset 42 + 26 * k, each at its record offset.
constexpr size_t kImageRecords = kFirstRecord;
constexpr Placement kImageFields[] = {
    {kImageRecords + 0, 26, 4, tick::Token},         {kImageRecords + 4, 26, 2, tick::MarketType},
    {kImageRecords + 6, 26, 4, tick::FillPrice},     {kImageRecords + 10, 26, 4, tick::FillVolume},
    {kImageRecords + 14, 26, 4, tick::OpenInterest}, {kImageRecords + 18, 26, 4, tick::DayHiOI},
    {kImageRecords + 22, 26, 4, tick::DayLoOI},
};
constexpr auto kImage = rowShape(kFoTickerLayout, kImageFields, TICKORA_TICKER_IMAGE_CAPACITY,
                                 TICKORA_TICKER_IMAGE_MAX_RECORDS);
static_assert(kImageRecords + TICKORA_TICKER_RECORD_SIZE_FO * TICKORA_TICKER_IMAGE_MAX_RECORDS ==
                  TICKORA_TICKER_IMAGE_CAPACITY,
              "the image holds the largest message and no more");

// The broadcast header at image offsets 0-39: the numbers in host order,
// the other bytes as sent.
void copyHeader(uint8_t* image, const uint8_t* h) {
    std::memcpy(image, h, kHeaderSize);
    storeHost(image + hdr::HeaderLong, be32(h + hdr::HeaderLong));
    storeHost(image + hdr::TrCode, be16(h + hdr::TrCode));
    storeHost(image + hdr::HeaderCode, be16(h + hdr::HeaderCode));
    storeHost(image + hdr::MessageLength, be16(h + hdr::MessageLength));
}

class ImageVisitor final : public WalkVisitor {
public:
    ImageVisitor(void* image, const TraceLine& recordLine)
        : image_(static_cast<uint8_t*>(image)), recordLine_(recordLine) {}

    // Each message over the image again from offset 0: the image keeps the
    // last one, and the result counts its records.
    void message(const Message& m) override {
        copyHeader(image_, m.header());
        RowCopier records(image_, rows<kImage>());
        int32_t k = 0;
        records.copy(m, [&](const Record& r) { trace(recordLine_, k++, le32s(r.p)); });
        records_ = records.rows();
        storeHost(image_ + kNoOfRecords, static_cast<uint16_t>(records_));
    }
    int32_t records() const { return records_; }

private:
    uint8_t* image_;
    const TraceLine& recordLine_;
    int32_t records_ = 0;
};

// No packets line.
constexpr TickerTrace kTrace =
    tickerTrace(Print::Never, Print::Always, Print::Always, Print::Always, Print::Always);

int32_t getTickerAndMarket(const WalkBuffers& b, int32_t filterTrCode, void* image) {
    ConsoleBatch console;
    char name[kFileNameCapacity];
    datedTraceFileName(name, kTickerLogPrefix);  // the name only: no record is written
    trace(kTrace.start);
    trace(kTrace.bufferLength, static_cast<int32_t>(leadingLength(b.packet, b.packetCapacity)));
    ImageVisitor visitor(image, kTrace.record);
    walk(b, filterTrCode, kTrace.walk, WalkOptions{}, visitor);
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
