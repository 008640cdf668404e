// Capture and receive times as the tool's rows and messages write them.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

// Capture time, microseconds since the epoch, as seconds to the
// microsecond ("1700000000.250000").
std::string timeText(int64_t us);
// The same text at `out`, which has room for 28 bytes and tk::digits::kRoom
// more; returns its end.
char* timeAt(char* out, int64_t us);

}  // namespace tool
