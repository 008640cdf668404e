// ProcessMBP and ProcessMBP_CM with the capacities of the caller's buffers,
// for callers inside the library that know them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/layout.h"

namespace tk {

int processMbp(const uint8_t* packet, size_t packetCapacity, uint8_t* scratch,
               size_t scratchCapacity, int32_t filterTrCode, uint8_t* records,
               int32_t printOnlyToken, bool cmLayout);

}  // namespace tk
