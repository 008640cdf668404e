// RecvDataAndProcessMBP, compiled for each profile: the number in its log
// line is 788 in profile minimal and 789 in every other.
#include "exports/net/recv_and_process.h"
#include "tickora/tickora.h"

#if defined(TICKORA_PROFILE_minimal)
constexpr int32_t kLogLine = 788;
#else
constexpr int32_t kLogLine = 789;
#endif

extern "C" int32_t TICKORA_CDECL RecvDataAndProcessMBP(int32_t port, const char* group,
                                                       int32_t filterTrCode, TKTABLE* records,
                                                       int32_t mode, int32_t printOnlyToken,
                                                       int16_t) {
    return tk::recvDataAndProcessMbp(port, group, filterTrCode, records->bytes, mode,
                                     printOnlyToken, kLogLine);
}
