// RecvDataAndProcessMBP: one packet received and decoded into a TKTABLE in
// one call, each call noted in the log stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tk {

// The call's own scratch buffer.
constexpr size_t kReceiveScratchBytes = 3072;

// The decode of a received packet: ProcessMBP (F&O) over the `received`
// bytes of `packet` (-1: the receive failed), which must have room for at
// least 4 bytes.
int32_t decodeReceived(char* packet, int32_t received, uint8_t (&scratch)[kReceiveScratchBytes],
                       int32_t filterTrCode, uint8_t* records, int32_t printOnlyToken);

// `logLine` is the number the log line carries (it differs by profile).
int32_t recvDataAndProcessMbp(int32_t port, const char* group, int32_t filterTrCode,
                              uint8_t* records, int32_t mode, int32_t printOnlyToken,
                              int32_t logLine);

}  // namespace tk
