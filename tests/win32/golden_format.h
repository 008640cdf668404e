// One golden case: a call of one export as the Linux library made it, with
// everything it produced. The generator (golden_cases.cpp) writes one file per
// case and profile; the Windows host (host.cpp) makes the same call through
// the DLL and compares. Integers are 32-bit little endian; a string or a byte
// run is its length, then its bytes.
//
//   "TKG1"
//   string  case name
//   string  export's Windows name
//   i32     debug switch for the call
//   u32     argument count, then per argument: u32 kind (0 value, 1 area),
//           i32 value or area index
//   u32     area count, then per area: u32 size, u8 fill, bytes before,
//           bytes after: the area before and after the call, each cut after
//           its last byte that differs from fill (the rest is fill up to
//           size)
//   i32     result
//   bytes   console output of the call
//   u32     file count, then per file (sorted by name): string name, bytes
//
// Files are those the call left in its current directory, which is empty
// before the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace golden_format {

constexpr char kMagic[4] = {'T', 'K', 'G', '1'};
enum ArgKind : uint32_t { kValue = 0, kArea = 1 };

// Time stamps in console text and files ("dd-mm-yy", "dd/mm/yy",
// "hh:mm:ss", the date-and-time text of the receive-and-decode export) and
// its timings differ between two runs; they compare as equal once masked.
inline std::string maskStamps(std::string s) {
    const struct {
        std::string key;
        size_t width;
    } texts[] = {{"Current local time and date: ", 24}, {" in time ", 4}};
    for (const auto& t : texts)
        for (size_t at = s.find(t.key); at != std::string::npos; at = s.find(t.key, at + 1))
            for (size_t i = at + t.key.size(); i < at + t.key.size() + t.width && i < s.size(); ++i)
                s[i] = '#';
    auto digits = [&](size_t i) {
        return i + 1 < s.size() && s[i] >= '0' && s[i] <= '9' && s[i + 1] >= '0' &&
               s[i + 1] <= '9';
    };
    for (size_t i = 0; i + 8 <= s.size(); ++i) {
        const char sep = s[i + 2];
        if ((sep == '-' || sep == ':' || sep == '/') && s[i + 5] == sep && digits(i) && digits(i + 3) &&
            digits(i + 6)) {
            for (size_t k : {0, 1, 3, 4, 6, 7}) s[i + k] = '#';
            i += 7;
        }
    }
    return s;
}

}  // namespace golden_format
