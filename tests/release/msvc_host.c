/* The smallest host a Microsoft toolchain builds against the zip: compiled
 * with clang for the Microsoft target, without a C runtime (no such headers
 * or libraries here), and linked by lld-link with the zip's tickora.lib
 * only, so every export it calls is resolved through that import library
 * under the name the compiler gives tickora.h's declaration. Its exit
 * status: 0 when the test packet's row and the version came back. */
#include "tickora/tickora.h"

static char packet[TICKORA_PACKET_CAPACITY];
static char scratch[TICKORA_SCRATCH_CAPACITY];

int __stdcall msvc_host_main(void) {
    int32_t table[TICKORA_LTP_TABLE_ELEMENTS];
    setPrintDebug(0);
    recvData(0xF4A1, "239.1.2.3", packet, 1);
    const int32_t rows = GetLTP(packet, scratch, 7208, 0, 0, table);
    return getVersion() == TICKORA_VERSION && rows == 1 && table[0] == 35001 &&
                   table[TICKORA_TABLE_ROWS] == 124450
               ? 0
               : 1;
}
