#include "trace/console.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>


namespace tk {
namespace {

using console::copyShort;
using console::digitsAt;

// Collects formatted bytes; when `spill` is set a full buffer goes to
// standard output and collection goes on, otherwise the text is cut.
struct Sink {
    char* buf;
    size_t cap;  // bytes usable for text (the caller keeps one for the zero)
    size_t len = 0;
    bool spill = false;

    void put(const char* s, size_t n) {
        if (n <= 64 && n <= cap - len) {
            // Short pieces, the usual case: copied inline, 8 bytes at a time.
            char* d = buf + len;
            len += n;
            for (; n >= 8; n -= 8, s += 8, d += 8) std::memcpy(d, s, 8);
            for (; n > 0; --n) *d++ = *s++;
            return;
        }
        while (n > 0) {
            if (len == cap) {
                if (!spill) return;
                flush();
            }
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

// A text with a bounded line (maxBytes), its values laid out at `out` with
// room for maxBytes: no bounds to check on the way. Returns the end.
char* layOut(char* out, const TraceLine& line, const Arg* args, size_t count) {
    const CompiledText& c = line.compiled;
    const Arg none(0);
    for (size_t i = 0, next = 0; i < c.count; ++i) {
        const CompiledText::Piece& p = c.pieces[i];
        out = copyShort(out, line.text + p.start, p.length);
        if (!p.conversion) break;
        const Arg& a = next < count ? args[next++] : none;
        if (p.conversion == 'c') {
            *out++ = static_cast<char>(a.i());
            continue;
        }
        out = digitsAt(out, a.i(), p.conversion == 'u');
    }
    return out;
}

void putInt(Sink& sink, int32_t value, bool isUnsigned) {
    char digits[12];
    sink.put(digits, static_cast<size_t>(digitsAt(digits, value, isUnsigned) - digits));
}

// Integers are 32 bits wide on every platform the library runs on: %ld and
// %li take the same 32-bit argument as %d.
void format(Sink& sink, const char* format, const Arg* args, size_t count) {
    size_t next = 0;
    const Arg none(0);
    auto arg = [&]() -> const Arg& { return next < count ? args[next++] : none; };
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
        if (!conv) break;
        ++f;
        if (plain && (conv == 'd' || conv == 'i' || conv == 'u')) {
            putInt(sink, arg().i(), conv == 'u');
            continue;
        }
        if (plain && conv == 'c') {
            char c = static_cast<char>(arg().i());
            sink.put(&c, 1);
            continue;
        }
        if (plain && conv == 's') {
            const char* s = arg().s();
            sink.put(s, std::strlen(s));
            continue;
        }
        // Everything else: one conversion by the C library, integer length
        // modifiers dropped so the argument stays 32 bits wide.
        char one[32];
        size_t n = 0;
        for (const char* s = specStart; s < f - 1 && n < sizeof one - 3; ++s)
            if (*s != 'l' && *s != 'h') one[n++] = *s;
        one[n++] = conv;
        one[n] = '\0';
        char out[128];
        int written;
        switch (conv) {
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
                written = std::snprintf(out, sizeof out, one, arg().d());
                break;
            case 's':
                written = std::snprintf(out, sizeof out, one, arg().s());
                break;
            default:
                written = std::snprintf(out, sizeof out, one, arg().i());
                break;
        }
        if (written > 0)
            sink.put(out, static_cast<size_t>(written) < sizeof out ? written : sizeof out - 1);
    }
}

// The batch collecting this thread's lines, if any.
thread_local ConsoleBatch* tBatch = nullptr;

// A text compiled at build time: the literal pieces and plain conversions.
void formatCompiled(Sink& sink, const TraceLine& line, const Arg* args, size_t count) {
    const CompiledText& c = line.compiled;
    const Arg none(0);
    for (size_t i = 0, next = 0; i < c.count; ++i) {
        const CompiledText::Piece& p = c.pieces[i];
        sink.put(line.text + p.start, p.length);
        if (!p.conversion) break;
        const Arg& a = next < count ? args[next++] : none;
        switch (p.conversion) {
            case 'c': {
                const char ch = static_cast<char>(a.i());
                sink.put(&ch, 1);
                break;
            }
            case 's': {
                const char* s = a.s();
                sink.put(s, std::strlen(s));
                break;
            }
            default: putInt(sink, a.i(), p.conversion == 'u'); break;
        }
    }
}

void formatAny(Sink& sink, const TraceLine* line, const char* fmt, const Arg* args, size_t count) {
    // A bounded line that fits the room left is laid out in place.
    if (line && line->compiled.maxBytes > 0 && line->compiled.maxBytes < sink.cap - sink.len) {
        sink.len = static_cast<size_t>(layOut(sink.buf + sink.len, *line, args, count) - sink.buf);
        return;
    }
    if (line && line->compiled.plain) formatCompiled(sink, *line, args, count);
    else format(sink, fmt, args, count);
}

void emit(const TraceLine* line, const char* fmt, const Arg* args, size_t count) {
    if (ConsoleBatch* batch = tBatch) {
        // Straight behind the collected lines; when the line does not fit the
        // room left, the collected lines go out and it is tried once more.
        if (batch->append(line, fmt, args, count)) return;
        batch->flush();
        if (batch->append(line, fmt, args, count)) return;
    }
    char buf[1024];
    Sink sink{buf, sizeof buf};
    sink.spill = true;
    formatAny(sink, line, fmt, args, count);
    sink.flush();
}

}  // namespace

void sayArgs(const char* fmt, const Arg* args, size_t count) { emit(nullptr, fmt, args, count); }

void sayBytes(const char* bytes, size_t n) {
    if (ConsoleBatch* batch = tBatch) {
        if (n <= ConsoleBatch::kCapacity) {
            batch->appendBytes(bytes, n);
            return;
        }
        batch->flush();
    }
    std::fwrite(bytes, 1, n, stdout);
}

void sayLine(const TraceLine& line, const Arg* args, size_t count) {
    // A bounded line is laid out straight behind the collected ones.
    ConsoleBatch* batch = tBatch;
    if (batch && line.compiled.maxBytes > 0) {
        if (char* room = batch->room(line.compiled.maxBytes)) {
            batch->take(layOut(room, line, args, count));
            return;
        }
    }
    emit(&line, line.text, args, count);
}

ConsoleBatch::ConsoleBatch() : owner_(tBatch == nullptr), active_(owner_ ? this : tBatch) {
    if (owner_) tBatch = this;
}

ConsoleBatch::~ConsoleBatch() {
    if (!owner_) return;
    flush();
    tBatch = nullptr;
}

bool ConsoleBatch::append(const TraceLine* line, const char* fmt, const Arg* args,
                          size_t count) {
    Sink sink{buf_ + len_, kCapacity - len_};
    formatAny(sink, line, fmt, args, count);
    if (sink.len == sink.cap) return false;
    len_ += sink.len;
    return true;
}

void ConsoleBatch::appendBytes(const char* bytes, size_t n) {
    if (n > kCapacity - len_) flush();
    std::memcpy(buf_ + len_, bytes, n);
    len_ += n;
}

char* batchRoom(size_t n) {
    ConsoleBatch* batch = tBatch;
    return batch ? batch->room(n) : nullptr;
}

void batchTake(char* end) { tBatch->take(end); }

char* ConsoleBatch::room(size_t n) {
    if (n > kCapacity) return nullptr;
    if (n > kCapacity - len_) flush();
    return buf_ + len_;
}

void ConsoleBatch::take(char* end) { len_ = static_cast<size_t>(end - buf_); }

void ConsoleBatch::flush() {
    if (len_ > 0) std::fwrite(buf_, 1, len_, stdout);
    len_ = 0;
}

size_t formatArgs(char* dst, size_t cap, const char* fmt, const Arg* args, size_t count) {
    if (cap == 0) return 0;
    Sink sink{dst, cap - 1};
    format(sink, fmt, args, count);
    dst[sink.len] = '\0';
    return sink.len;
}

size_t formatLineArgs(char* dst, size_t cap, const TraceLine& line, const Arg* args,
                      size_t count) {
    if (cap == 0) return 0;
    Sink sink{dst, cap - 1};
    formatAny(sink, &line, line.text, args, count);
    dst[sink.len] = '\0';
    return sink.len;
}

}  // namespace tk
