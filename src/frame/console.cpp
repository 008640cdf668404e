/*
 * Formats printf-style text for the console and for callers' buffers. Plain %d, %i, %u, %c and %s
 * are written here; any other conversion goes, one at a time, to the C library. A Sink collects
 * the bytes and either cuts text at its capacity or spills full buffers to standard output. say
 * writes its text straight out, or, while a ConsoleBatch is current on the thread, appends it to
 * that batch, which writes it out when it fills, on flush, or when the batch ends.
 */
#include "frame/console.h"

#include <cstdint>
#include <cstdio>
#include <cstring>


namespace tk {
namespace {

// Collects formatted bytes; when `spill` is set a full buffer goes to
// standard output and collection goes on, otherwise the text is cut.
struct Sink {
    char* buf;
    size_t cap;  // bytes usable for text (the caller keeps one for the zero)
    size_t len = 0;
    bool spill = false;

    void put(const char* s, size_t n) {
        while (n > 0) {
            if (len == cap) {
                if (!spill) return;
                flush();
            }
            // Copies as much as fits in the room left, at most the remaining bytes.
            size_t k = cap - len < n ? cap - len : n;
            std::memcpy(buf + len, s, k);
            len += k;
            s += k;
            n -= k;
        }
    }
    void flush() {
        if (len > 0) std::fwrite(buf, 1, len, stdout);
        len = 0;
    }
};

void putInt(Sink& sink, int32_t value, bool isUnsigned) {
    char digits[12];
    char* end = digits + sizeof digits;
    char* p = end;
    // The negation is done in unsigned arithmetic, so INT32_MIN becomes 2147483648 without signed
    // overflow; its ten digits and the sign fit in the twelve bytes.
    uint32_t magnitude = isUnsigned || value >= 0
                             ? static_cast<uint32_t>(value)
                             : 0u - static_cast<uint32_t>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (!isUnsigned && value < 0) *--p = '-';
    sink.put(p, static_cast<size_t>(end - p));
}

// Integers are 32 bits wide on every platform the library runs on: %ld and
// %li take the same 32-bit argument as %d.
void vformat(Sink& sink, const char* format, va_list args) {
    const char* f = format;
    while (*f) {
        const char* pct = std::strchr(f, '%');
        if (!pct) {
            sink.put(f, std::strlen(f));
            break;
        }
        sink.put(f, static_cast<size_t>(pct - f));
        f = pct;
        const char* specStart = f++;
        if (*f == '%') {
            sink.put("%", 1);
            ++f;
            continue;
        }
        // Any flag, width or precision hands the conversion to snprintf, so "%5d" goes there.
        // Length modifiers alone keep it plain, so "%ld" is handled here.
        bool plain = true;
        while (*f == '-' || *f == '+' || *f == ' ' || *f == '#' || *f == '0') {
            plain = false;
            ++f;
        }
        while (*f >= '0' && *f <= '9') { plain = false; ++f; }
        if (*f == '.') {
            plain = false;
            ++f;
            while (*f >= '0' && *f <= '9') ++f;
        }
        while (*f == 'l' || *f == 'h') ++f;
        char conv = *f;
        // A '%' that ends the format, even after flags or a width, ends output without writing the
        // partial specification.
        if (!conv) break;
        ++f;
        if (plain && (conv == 'd' || conv == 'i' || conv == 'u')) {
            putInt(sink, va_arg(args, int32_t), conv == 'u');
            continue;
        }
        if (plain && conv == 'c') {
            char c = static_cast<char>(va_arg(args, int));
            sink.put(&c, 1);
            continue;
        }
        if (plain && conv == 's') {
            const char* s = va_arg(args, const char*);
            if (!s) s = "(null)";
            sink.put(s, std::strlen(s));
            continue;
        }
        // Everything else: one conversion by the C library, integer length
        // modifiers dropped so the argument stays 32 bits wide.
        char spec[32];
        size_t n = 0;
        // Rebuilds the specification without 'l' or 'h', leaving room for the conversion and the
        // zero; "%-8lu" becomes "%-8u".
        for (const char* s = specStart; s < f - 1 && n < sizeof spec - 3; ++s)
            if (*s != 'l' && *s != 'h') spec[n++] = *s;
        spec[n++] = conv;
        spec[n] = '\0';
        char out[128];
        int written;
        switch (conv) {
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
                written = std::snprintf(out, sizeof out, spec, va_arg(args, double));
                break;
            case 's':
                written = std::snprintf(out, sizeof out, spec, va_arg(args, const char*));
                break;
            default:
                written = std::snprintf(out, sizeof out, spec, va_arg(args, int32_t));
                break;
        }
        // snprintf returns the untruncated length, so output longer than 127 bytes is cut to what
        // out holds; a negative or zero result writes nothing.
        if (written > 0)
            sink.put(out, static_cast<size_t>(written) < sizeof out ? written : sizeof out - 1);
    }
}

// Each thread has its own batch, so lines from different threads never mix in one buffer.
thread_local ConsoleBatch* tBatch = nullptr;

void vsay(const char* format, va_list args) {
    char buf[1024];
    Sink sink{buf, sizeof buf};
    sink.spill = true;
    ConsoleBatch* batch = tBatch;
    if (!batch) {
        vformat(sink, format, args);
        sink.flush();
        return;
    }
    // The batch goes out before a line too long for the line buffer.
    sink.spill = false;
    // The arguments may be read twice: once here, and again below when the line fills the buffer.
    va_list copy;
    va_copy(copy, args);
    vformat(sink, format, copy);
    va_end(copy);
    // A full buffer means the line may have been cut, and a line of exactly 1024 bytes also lands
    // here. The batch is written first to keep lines in order, then the line is formatted again
    // and spilled straight to standard output.
    if (sink.len == sink.cap) {
        batch->flush();
        sink.len = 0;
        sink.spill = true;
        vformat(sink, format, args);
        sink.flush();
        return;
    }
    batch->append(buf, sink.len);
}

}  // namespace

// Only the outermost batch on a thread becomes current; nested ones neither collect lines nor
// flush on destruction.
ConsoleBatch::ConsoleBatch() : owner_(tBatch == nullptr) {
    if (owner_) tBatch = this;
}

ConsoleBatch::~ConsoleBatch() {
    if (!owner_) return;
    flush();
    tBatch = nullptr;
}

ConsoleBatch* ConsoleBatch::current() { return tBatch; }

void ConsoleBatch::append(const char* line, size_t n) {
    if (n > kCapacity - len_) flush();
    std::memcpy(buf_ + len_, line, n);
    len_ += n;
}

void ConsoleBatch::flush() {
    if (len_ > 0) std::fwrite(buf_, 1, len_, stdout);
    len_ = 0;
}

size_t vformatTo(char* dst, size_t cap, const char* format, va_list args) {
    if (cap == 0) return 0;
    // One byte is kept for the zero, and text beyond it is cut: with cap 8, at most 7 characters
    // are kept.
    Sink sink{dst, cap - 1};
    vformat(sink, format, args);
    dst[sink.len] = '\0';
    return sink.len;
}

size_t formatTo(char* dst, size_t cap, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = vformatTo(dst, cap, format, args);
    va_end(args);
    return n;
}

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsay(format, args);
    va_end(args);
}

}  // namespace tk
