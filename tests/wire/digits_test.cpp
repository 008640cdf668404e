// The digit writer against the C library's printf, over the values where
// its cases meet (powers of ten, the word's widths, the ends of each type)
// and many others, and the room it may touch.
#include "wire/digits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint64_t> edges() {
    std::vector<uint64_t> v = {0, UINT32_MAX, UINT64_MAX, uint64_t{INT32_MAX} + 1,
                               uint64_t{INT64_MAX}};
    for (uint64_t p = 1; p <= UINT64_MAX / 10; p *= 10)
        for (uint64_t d : {p - 1, p, p + 1, 2 * p, 5 * p - 1, 9 * p, 10 * p - 1}) v.push_back(d);
    for (uint64_t x = 88172645463325252u; v.size() < 4000;) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v.push_back(x >> (x % 64));  // every width
    }
    return v;
}

// Writes with `write` into a sentinel-filled area; checks nothing past
// kRoom was touched and returns the text.
template <typename Write>
std::string written(Write write) {
    char area[tk::digits::kRoom + 16];
    std::fill(std::begin(area), std::end(area), '\x7f');
    const char* const end = write(area);
    for (size_t i = tk::digits::kRoom; i < sizeof area; ++i) EXPECT_EQ(area[i], '\x7f');
    return std::string(static_cast<const char*>(area), end);
}

TEST(Digits, SameTextAsPrintfForEveryWidthAndSign) {
    char theirs[64];
    for (uint64_t u : edges()) {
        const auto u32 = static_cast<uint32_t>(u);
        const auto i32 = static_cast<int32_t>(u);
        const auto i64 = static_cast<int64_t>(u);
        std::snprintf(theirs, sizeof theirs, "%" PRIu64, u);
        EXPECT_EQ(written([&](char* o) { return tk::digits::decimal(o, u); }), theirs);
        std::snprintf(theirs, sizeof theirs, "%" PRIu32, u32);
        EXPECT_EQ(written([&](char* o) { return tk::digits::decimal(o, u32); }), theirs);
        std::snprintf(theirs, sizeof theirs, "%" PRId32, i32);
        EXPECT_EQ(written([&](char* o) { return tk::digits::decimal(o, i32); }), theirs);
        std::snprintf(theirs, sizeof theirs, "%" PRId64, i64);
        EXPECT_EQ(written([&](char* o) { return tk::digits::decimal(o, i64); }), theirs);
        std::snprintf(theirs, sizeof theirs, "%06" PRIu32, u32 % 1000000);
        EXPECT_EQ(written([&](char* o) { return tk::digits::six(o, u32 % 1000000); }), theirs);
        std::snprintf(theirs, sizeof theirs, "%08" PRIu32, u32 % 100000000);
        EXPECT_EQ(written([&](char* o) { return tk::digits::eight(o, u32 % 100000000); }), theirs);
    }
}

}  // namespace
