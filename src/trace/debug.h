// The process-wide debug switch: on (1) at load, changed only by
// setPrintDebug, read afresh at every trace point. A relaxed atomic keeps
// concurrent readers and writers free of data races without ordering cost.
#pragma once

#include <atomic>
#include <cstdint>

namespace tk {

extern std::atomic<int32_t> gDebugSwitch;

inline bool debugOn() { return gDebugSwitch.load(std::memory_order_relaxed) != 0; }

}  // namespace tk
