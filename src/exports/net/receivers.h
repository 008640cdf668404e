// The library's own multicast receivers: the process-wide receive socket of
// recvData, and one receive as the receive-and-decode export needs it.
#pragma once

#include <cstdint>

namespace tk {

// The packet buffer a receive fills.
constexpr int32_t kReceiveBufferBytes = 10240;

// recvData's work: in test mode (mode 1) copies the test packet into
// `buffer` and returns 0, otherwise receives one datagram on the receive
// socket (set up by the first live call) and returns 1. `received` gets the
// number of bytes written into `buffer`, -1 when the receive failed.
int32_t receivePacket(int32_t port, const char* group, char* buffer, int32_t mode,
                      int32_t& received);

}  // namespace tk
