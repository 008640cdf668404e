// GetTrCodes and GetTrCodesNew: the transaction code of every message of a
// packet, on the console or as the code list text.
#include <cstring>

#include "exports/mbp/reader_trace.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

constexpr Print A = Print::Always;
constexpr Print D = Print::Debug;

constexpr WalkTrace kNewTrace{
    {D, "\n GetTrCodesNew:Start\n"},
    {D, "\t GetTrCodesNew: %c %i  packets %i\n"},
    {D, "\t GetTrCodesNew: compresed len should be > 0 %i %i\n"},
    {A, "\t GetTrCodesNew: SKIPPING Uncompresed packets\n"},
    {D, "\t\t GetTrCodesNew:lzoing.. "},
    {D, "\t\t GetTrCodesNew:ssize %i errcode %i\n"},
    {},
    {},
    {D, "\t\tGetTrCodesNew:final uncompress size%i \n"},
    {D, "GetTrCodesNew:DONE\n"},
};

constexpr TraceLine kNothing{A, "Nothing"};

WalkOptions unfiltered() {
    WalkOptions o;
    o.filtered = false;
    return o;
}

class CodeLines final : public WalkVisitor {
public:
    void message(const Message& m) override {
        if (m.trCode == 0) trace(kNothing);
    }
};

// The code list text: items behind each other in the caller's 1024 bytes.
// An item that does not fit with the terminating zero ends the list.
class CodeText final : public WalkVisitor {
public:
    CodeText(char* text, int32_t blocks) : text_(text) {
        // The first item, then zeros up to the last byte.
        length_ = formatTo(text_, TICKORA_CODE_TEXT_BYTES, "No Of Packets = %d;", blocks);
        std::memset(text_ + length_, 0, TICKORA_CODE_TEXT_BYTES - length_);
    }

    void message(const Message& m) override {
        char item[32];
        const size_t n = m.trCode != 0 ? formatTo(item, sizeof item, "Found TRCODE = %d;", m.trCode)
                                       : formatTo(item, sizeof item, "TRCODE Was %d;", 0);
        if (full_ || length_ + n >= TICKORA_CODE_TEXT_BYTES) {
            full_ = true;
            return;
        }
        std::memcpy(text_ + length_, item, n + 1);
        length_ += n;
    }

private:
    char* text_;
    size_t length_;
    bool full_ = false;
};

}  // namespace
}  // namespace tk

extern "C" {

int32_t TICKORA_STDCALL GetTrCodes(int32_t, const char* packet, char* scratch) {
    tk::CodeLines lines;
    tk::walk(tk::exportBuffers(packet, scratch), 0, tk::kFoReaderTrace, tk::unfiltered(), lines);
    return 1;
}

int32_t TICKORA_STDCALL GetTrCodesNew(int32_t, const char* packet, char* scratch,
                                      char* codeText) {
    const tk::WalkBuffers b = tk::exportBuffers(packet, scratch);
    tk::CodeText text(codeText, tk::blockCount(b.packet));
    tk::walk(b, 0, tk::kNewTrace, tk::unfiltered(), text);
    return 1;
}

}  // extern "C"
