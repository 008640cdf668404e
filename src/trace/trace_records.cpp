/*
 * Writes the leading texts of a call's buffers, their bytes before the first zero byte, as bare
 * records through the call's one TraceFile. show() copies one into the text buffer, bounded by
 * leadingLength(), and leadingText() records that copy; inputBuffer() and uncompBuffer() record
 * the length, then a label, then the text.
 */
#include "trace/trace_records.h"

#include <cstring>

namespace tk {

size_t leadingLength(const uint8_t* area, size_t capacity) {
    // Capped one below the text buffer's size so show() keeps room for its terminating zero; with
    // no zero byte found, the whole capped span counts.
    if (capacity > kTraceTextCapacity - 1) capacity = kTraceTextCapacity - 1;
    const void* zero = std::memchr(area, 0, capacity);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - area) : capacity;
}

const char* TraceRecords::show(const uint8_t* area, size_t capacity) {
    const size_t n = leadingLength(area, capacity);
    std::memcpy(text_, area, n);
    text_[n] = '\0';
    return text_;
}

void TraceRecords::leadingText(const uint8_t* area, size_t capacity) {
    if (!on_) return;
    file_.record(1, show(area, capacity));
}

void TraceRecords::inputBuffer(const uint8_t* packet, size_t capacity, int lengthRecords) {
    if (!on_) return;
    const auto length = static_cast<int32_t>(leadingLength(packet, capacity));
    for (int i = 0; i < lengthRecords; ++i) bare("Length Of Input Buffer With StrLen = %d", length);
    bare("Input Buffer : ");
    leadingText(packet, capacity);
}

void TraceRecords::uncompBuffer(const uint8_t* scratch, size_t capacity) {
    if (!on_) return;
    bare("Length Of Input UnComp Buffer With StrLen = %d",
         static_cast<int32_t>(leadingLength(scratch, capacity)));
    bare("Uncomp Buffer : ");
    leadingText(scratch, capacity);
}

}  // namespace tk
