// The spot-price readers (7207 messages, carried uncompressed): the spot
// price trace file, the spot-price file, the spot-price text; and the test
// text of TextAppendTest.
#include <cstring>

#include "trace/trace_records.h"
#include "exports/mbp/reader_trace.h"
#include "trace/text_file.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

constexpr int32_t kSpotTrCode = 7207;

// The most records a spot-price message can bring: one in the packet's
// first block, its records from right behind the block's length field, the
// message's prefix, header and record count, to the packet capacity.
static_assert(TICKORA_SPOT_MAX_RECORDS ==
                  (TICKORA_PACKET_CAPACITY - kFirstBlock - 2 - kPrefixSize - kFirstRecord) /
                      TICKORA_SPOT_RECORD_SIZE,
              "the header states the most spot-price records a packet holds");
static_assert(TICKORA_SPOT_RECORD_SIZE == kSpotLayout.size, "spot-price record size");

// GetLTPEQ's lines, with the compressed block as the one passed over.
constexpr WalkTrace spotTrace(Print start, Print afterDecompression) {
    const WalkTrace& cm = kCmReaderTrace;
    return {
        {start, cm.start.text},
        cm.packets,
        kFoReaderTrace.blockLength,
        {Print::Always, "\t GetLTP: SKIPPING compresed packets\n"},
        cm.beforeDecompression,
        {afterDecompression, cm.afterDecompression.text},
        {},
        {},
        cm.finalSize,
        cm.done,
    };
}
constexpr WalkTrace kLogTrace = spotTrace(Print::Debug, Print::Debug);
constexpr WalkTrace kFileTrace = spotTrace(Print::Never, Print::Never);

uint32_t walkSpotPrices(const char* packet, const WalkTrace& trace, WalkVisitor& visitor) {
    WalkOptions o;
    o.blocks = Blocks::InPlace;
    o.dump = HeaderDump::None;
    return walk(exportBuffers(packet), kSpotTrCode, trace, o, visitor);
}

// Calls onRecord(name, price) for each record of a spot-price message that
// lies wholly inside it, and returns their number. A name without its zero
// byte is taken as its 22 bytes.
template <typename OnRecord>
int32_t forEachRecord(const Message& m, OnRecord onRecord) {
    const size_t n = m.recordsInside(kSpotLayout);
    for (size_t i = 0; i < n; ++i) {
        const Record r = m.record(kSpotLayout, i);
        char name[spot::kNameBytes + 1];
        const size_t length = strnlen(reinterpret_cast<const char*>(r.p), spot::kNameBytes);
        std::memcpy(name, r.p, length);
        name[length] = '\0';
        onRecord(name, r.i32(spot::Price));
    }
    return static_cast<int32_t>(n);
}

// The name with its blanks removed and its lower-case ASCII letters made
// upper case, cut to 20 characters, in place.
constexpr size_t kCompactName = 20;
void compactSpotName(char* name) {
    char kept[kCompactName + 1] = {};
    for (size_t i = 0, n = 0; name[i] != '\0' && n < kCompactName; ++i) {
        const char c = name[i];
        if (c == ' ') continue;
        kept[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::memcpy(name, kept, sizeof kept);
}

// "NAME=price" of one record.
size_t spotEntry(char (&entry)[TICKORA_SPOT_ENTRY_MAX + 1], const char* name, int32_t price,
                 const char* format) {
    char compact[spot::kNameBytes + 1];
    std::memcpy(compact, name, sizeof compact);
    compactSpotName(compact);
    return formatTo(entry, sizeof entry, format, compact, price);
}

class TraceVisitor final : public WalkVisitor {
public:
    explicit TraceVisitor(TraceRecords& log) : log_(log) {}
    void message(const Message& m) override {
        log_.bare("Got TrCode = %i", m.trCode);
        records_ += forEachRecord(m, [this](const char* name, int32_t price) {
            log_.bare("%s = %ld", name, price);
        });
    }
    int32_t records() const { return records_; }

private:
    TraceRecords& log_;
    int32_t records_ = 0;
};

// The spot-price file's path, or false when it does not fit its buffer.
bool spotFilePath(char (&path)[TICKORA_SPOT_PATH_CAPACITY], const char* spotPath) {
    constexpr char kFile[] = "SpotData.txt";
    const size_t length = strnlen(spotPath, sizeof path);
    if (length <= 4) {
        std::memcpy(path, kFile, sizeof kFile);
        return true;
    }
    const bool isFile = std::memcmp(spotPath + length - 4, ".txt", 4) == 0;
    const bool separator = isFile || spotPath[length - 1] == '\\';
    const size_t total = length + (separator ? 0 : 1) + (isFile ? 0 : sizeof kFile - 1);
    if (total >= sizeof path) return false;
    std::memcpy(path, spotPath, length);
    size_t end = length;
    if (!separator) path[end++] = '\\';
    if (!isFile) {
        std::memcpy(path + end, kFile, sizeof kFile - 1);
        end += sizeof kFile - 1;
    }
    path[end] = '\0';
    return true;
}

class FileVisitor final : public WalkVisitor {
public:
    explicit FileVisitor(const char* path) : path_(path), file_(path) {}
    void message(const Message& m) override {
        // The file holds the entries of the last call that saw a spot-price
        // message: it is deleted first, then opened at the first entry.
        if (path_ && !started_) removeIfReadable(path_);
        started_ = true;
        records_ += forEachRecord(m, [this](const char* name, int32_t price) {
            char entry[TICKORA_SPOT_ENTRY_MAX + 1];
            spotEntry(entry, name, price, "%s=%ld");
            if (path_) file_.record(1, entry);
        });
    }
    int32_t records() const { return records_; }

private:
    const char* path_;
    TraceFile file_;
    bool started_ = false;
    int32_t records_ = 0;
};

// Entries behind each other in the caller's buffer; one that would not fit
// TICKORA_SPOT_TEXT_CAPACITY with the zero byte ends the text.
class TextVisitor final : public WalkVisitor {
public:
    explicit TextVisitor(char* text) : text_(text) { text_[0] = '\0'; }
    void message(const Message& m) override {
        records_ += forEachRecord(m, [this](const char* name, int32_t price) {
            char entry[TICKORA_SPOT_ENTRY_MAX + 1];
            const size_t n = spotEntry(entry, name, price, "%s=%ld,");
            if (length_ + n >= TICKORA_SPOT_TEXT_CAPACITY) return;
            std::memcpy(text_ + length_, entry, n + 1);
            length_ += n;
        });
    }
    int32_t records() const { return records_; }

private:
    char* text_;
    size_t length_ = 0;
    int32_t records_ = 0;
};

// Appends `text` behind the zero-terminated text of `buffer`.
template <size_t N>
void append(char (&buffer)[N], const char* text) {
    const size_t used = strnlen(buffer, N - 1);
    formatTo(buffer + used, N - used, "%s", text);
}

}  // namespace
}  // namespace tk

extern "C" {

int32_t TICKORA_STDCALL GetTrCodesLzo(const char* packet, int32_t) {
    tk::ConsoleBatch console;
    char name[tk::kFileNameCapacity];
    tk::datedTraceFileName(name, "SpotPrice7207_");
    tk::TraceRecords log(name);
    log.framed("Starting Get Ticker");
    const int32_t blocks = tk::blockCount(reinterpret_cast<const uint8_t*>(packet));
    if (blocks > 0) log.bare("No of packets = %d\n", blocks);
    tk::TraceVisitor visitor(log);
    tk::walkSpotPrices(packet, tk::kLogTrace, visitor);
    return visitor.records();
}

int32_t TICKORA_STDCALL DumpSpotPrice(const char* spotPath, const char* packet, int32_t) {
    char path[TICKORA_SPOT_PATH_CAPACITY];
    tk::FileVisitor visitor(tk::spotFilePath(path, spotPath) ? path : nullptr);
    tk::walkSpotPrices(packet, tk::kFileTrace, visitor);
    return visitor.records();
}

int32_t TICKORA_STDCALL ReadSpotPrice(char* spotText, const char* packet, int32_t) {
    tk::TextVisitor visitor(spotText);
    tk::walkSpotPrices(packet, tk::kFileTrace, visitor);
    return visitor.records();
}

int32_t TICKORA_STDCALL TextAppendTest(char* testText) {
    tk::ConsoleBatch console;
    char text[tk::kFileNameCapacity] = "Test1,";
    tk::appendTimeStamp(text, 1);
    tk::append(text, ",Test2,Test3,Test4,Test5,Test6,");
    tk::appendTimeStamp(text, 1);
    tk::append(text, ",Done");
    const size_t length = strnlen(text, TICKORA_TEST_TEXT_BYTES - 1);
    std::memcpy(testText, text, length);
    testText[length] = '\0';
    return static_cast<int32_t>(length);
}

}  // extern "C"
