// GetBuySell at its current version: the six-column buy/sell table and the
// packet trace file, with the capacities of the caller's buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/traced_walk.h"

namespace tk {

// Appends the call's records to PacketTraceLog_<date>.log in the current
// directory and returns the number of rows written into `table`.
int32_t getBuySell(const WalkBuffers& buffers, int32_t filterTrCode, void* table);

}  // namespace tk
