// RecvDataAndProcessMBP: one packet received and decoded into a TKTABLE in
// one call, each call noted in the log stream.
#pragma once

#include <cstdint>

namespace tk {

// `logLine` is the number the log line carries (it differs by profile).
int32_t recvDataAndProcessMbp(int32_t port, const char* group, int32_t filterTrCode,
                              uint8_t* records, int32_t mode, int32_t printOnlyToken,
                              int32_t logLine);

}  // namespace tk
