// The broadcast packet the receivers serve in test mode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tk {

constexpr size_t kTestPacketSize = 512;
// Tag 0x02, one compressed block of 262 bytes decompressing to a 476-byte
// market-by-price message of one F&O record. Not const: recvData2 hands
// hosts its address.
extern uint8_t kTestPacket[kTestPacketSize];

}  // namespace tk
