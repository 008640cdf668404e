// The small exports around the readers and the debug switch.
#include <atomic>

#include "trace/debug.h"
#include "tickora/tickora.h"

namespace tk {
std::atomic<int32_t> gDebugSwitch{1};
}  // namespace tk

int ntickora = 0;

Ctickora::Ctickora() = default;

Ctickora& Ctickora::operator=(const Ctickora&) { return *this; }

int fntickora(void) { return 42; }

extern "C" {

int32_t TICKORA_STDCALL AddTwoNos(int32_t value) { return value; }

int32_t TICKORA_CDECL setPrintDebug(int32_t value) {
    const int32_t low = static_cast<int16_t>(value & 0xFFFF);
    tk::gDebugSwitch.store(low, std::memory_order_relaxed);
    return low;
}

int32_t TICKORA_CDECL getVersion(void) { return TICKORA_VERSION; }

}  // extern "C"
