// ProcessMBP and ProcessMBP_CM with the capacities of the caller's buffers,
// for callers inside the library that know them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/traced_walk.h"

namespace tk {

int processMbp(const WalkBuffers& buffers, int32_t filterTrCode, uint8_t* records,
               int32_t printOnlyToken, bool cmLayout);

}  // namespace tk
