// Decimal integers written at a caller's pointer, for text laid out in
// place. The digits of a value below 10^8 are made at once in one 64-bit
// word (its two halves of four digits read from a table), and the count of
// digits comes from the word's leading zero digits: the work does not depend
// on the count, so no branch guesses it. Each writer stores whole 8-byte
// words: the room at `out` must reach kRoom bytes, whatever it writes.
// console.h's wideDigitsAt takes its last eight digits from eightDigits
// here; its digitsAt is kept apart, as it writes only its own bytes (lines
// laid out in exactly their longest length) and stays small enough to be
// inlined into the depth lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tk::digits {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the digits of a word are stored lowest byte first");

// Room a writer may touch at `out`: the longest text (20 characters and a
// sign) and the rest of the last word stored.
constexpr size_t kRoom = 32;

// The common case is laid out where it is used; longer values are not.
#define TK_DIGITS_INLINE inline __attribute__((always_inline))

// The four decimal digits of every value below 10^4, most significant in
// the lowest byte, each 0 to 9 (not yet characters): 40 KB made when the
// program is compiled.
struct FourDigits {
    uint32_t of[10000];
};

constexpr FourDigits fourDigits() {
    FourDigits t{};
    for (uint32_t i = 0; i < 10000; ++i)
        t.of[i] = i / 1000 | (i / 100 % 10) << 8 | (i / 10 % 10) << 16 | (i % 10) << 24;
    return t;
}

inline constexpr FourDigits kFourDigits = fourDigits();

// The eight decimal digits of v < 10^8, in the same order: two halves of
// four, each read from the table.
TK_DIGITS_INLINE uint64_t eightDigits(uint32_t v) {
    return kFourDigits.of[v / 10000] | uint64_t{kFourDigits.of[v % 10000]} << 32;
}

constexpr uint64_t kZeros = 0x3030303030303030ull;

// v < 10^8 without leading zeros (0 as one digit).
TK_DIGITS_INLINE char* below1e8(char* out, uint32_t v) {
    const uint64_t d = eightDigits(v);
    // Leading zero digits are the word's low zero bytes; the last digit
    // always counts.
    const unsigned zeros = static_cast<unsigned>(__builtin_ctzll(d | (uint64_t{1} << 56))) / 8;
    const uint64_t text = (d + kZeros) >> (8 * zeros);
    std::memcpy(out, &text, 8);
    return out + 8 - zeros;
}

// v < 10^8 as exactly eight digits, leading zeros kept.
inline char* eight(char* out, uint32_t v) {
    const uint64_t text = eightDigits(v) + kZeros;
    std::memcpy(out, &text, 8);
    return out + 8;
}

// v < 10^6 as exactly six digits, leading zeros kept.
inline char* six(char* out, uint32_t v) {
    const uint64_t text = (eightDigits(v) + kZeros) >> 16;
    std::memcpy(out, &text, 8);
    return out + 6;
}

// v >= 10^8.
__attribute__((noinline)) inline char* above1e8(char* out, uint64_t v) {
    if (v < 10000000000000000u) {
        const uint64_t high = v / 100000000u;
        out = below1e8(out, static_cast<uint32_t>(high));
        return eight(out, static_cast<uint32_t>(v - high * 100000000u));
    }
    const uint64_t high = v / 10000000000000000u;
    const uint64_t rest = v - high * 10000000000000000u;
    const uint64_t middle = rest / 100000000u;
    out = below1e8(out, static_cast<uint32_t>(high));
    out = eight(out, static_cast<uint32_t>(middle));
    return eight(out, static_cast<uint32_t>(rest - middle * 100000000u));
}

TK_DIGITS_INLINE char* decimal(char* out, uint64_t v) {
    return v < 100000000u ? below1e8(out, static_cast<uint32_t>(v)) : above1e8(out, v);
}

TK_DIGITS_INLINE char* decimal(char* out, uint32_t v) {
    return v < 100000000u ? below1e8(out, v) : above1e8(out, v);
}

// The sign is stored whatever the value: the digits of a value that is
// not negative go over it.
TK_DIGITS_INLINE char* decimal(char* out, int64_t v) {
    *out = '-';
    const uint64_t m = static_cast<uint64_t>(v);
    return decimal(out + (v < 0), v < 0 ? 0u - m : m);
}

TK_DIGITS_INLINE char* decimal(char* out, int32_t v) {
    *out = '-';
    const uint32_t m = static_cast<uint32_t>(v);
    return decimal(out + (v < 0), v < 0 ? 0u - m : m);
}

#undef TK_DIGITS_INLINE

// Copies a few bytes without a call: whole chunks, the last one overlapping
// the one before it, so no byte is read or written outside the n.
inline char* copyShort(char* out, const char* in, size_t n) {
    if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(out + i, in + i, 16);
        std::memcpy(out + n - 16, in + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + n - 8, in + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + n - 4, in + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = in[i];
    }
    return out + n;
}


}  // namespace tk::digits
