#include "times.h"

#include "wire/digits.h"

namespace tool {

char* timeAt(char* out, int64_t us) {
    // Whole seconds rounded down, so that the microseconds are never
    // negative.
    const int64_t remainder = us % 1000000;
    const int64_t seconds = us / 1000000 - (remainder < 0 ? 1 : 0);
    out = tk::digits::decimal(out, seconds);
    *out++ = '.';
    return tk::digits::six(out, static_cast<uint32_t>(remainder < 0 ? remainder + 1000000 : remainder));
}

std::string timeText(int64_t us) {
    char text[28 + tk::digits::kRoom];
    return std::string(text, timeAt(text, us));
}

}  // namespace tool
