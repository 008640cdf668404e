// GetTrCodesWithoutLzo in profile capture-stub: present, and does nothing.
#include "tickora/tickora.h"

extern "C" int32_t TICKORA_STDCALL GetTrCodesWithoutLzo(const char*, int32_t) { return 0; }
