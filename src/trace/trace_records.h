// The records one reader call appends to its dated trace file, through one
// TraceFile: the file is opened at the call's first record and closed when
// the call ends. Formatted records are made in a small line buffer; the
// leading texts of the call's buffers (their bytes before the first zero
// byte) are copied into the text buffer, which keeps the one last copied for
// the console lines that show it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/console.h"
#include "trace/trace_file.h"
#include "tickora/tickora.h"

namespace tk {

// The text buffer of a call, in which leading texts are copied: room for
// the longest, a packet's or a scratch buffer's bytes up to its capacity.
constexpr size_t kTraceTextCapacity = TICKORA_SCRATCH_CAPACITY + 1;
static_assert(TICKORA_PACKET_CAPACITY < kTraceTextCapacity, "room for a packet's text");

// The number of bytes of `area` before its first zero byte, looking at no
// more than `capacity` bytes and never more than the text buffer holds.
size_t leadingLength(const uint8_t* area, size_t capacity);

class TraceRecords {
public:
    // `on` false: records are dropped (a reader whose log is switched off).
    explicit TraceRecords(const char* path, bool on = true) : file_(path), on_(on) {
        text_[0] = '\0';
    }
    TraceRecords(const TraceRecords&) = delete;
    TraceRecords& operator=(const TraceRecords&) = delete;

    bool on() const { return on_; }

    // A bare record of the formatted text.
    template <typename... Values>
    void bare(const char* format, Values... values) {
        if (!on_) return;
        formatTo(line_, sizeof line_, format, values...);
        file_.record(1, line_);
    }
    void timed(const char* text) {
        if (on_) file_.record(2, text);
    }
    void framed(const char* text) {
        if (on_) file_.record(0, text);
    }

    // Copies the leading text of `area` into the text buffer and returns it.
    const char* show(const uint8_t* area, size_t capacity);
    // The same, written as a bare record; nothing when records are dropped.
    void leadingText(const uint8_t* area, size_t capacity);
    // "Length Of Input Buffer With StrLen = %d" (lengthRecords times),
    // "Input Buffer : " and the packet's leading text.
    void inputBuffer(const uint8_t* packet, size_t capacity, int lengthRecords = 1);
    // "Length Of Input UnComp Buffer With StrLen = %d", "Uncomp Buffer : " and
    // the scratch buffer's leading text.
    void uncompBuffer(const uint8_t* scratch, size_t capacity);
    // The leading text last copied; empty before the first.
    const char* text() const { return text_; }

private:
    TraceFile file_;
    bool on_;
    char line_[256];
    char text_[kTraceTextCapacity];
};

}  // namespace tk
