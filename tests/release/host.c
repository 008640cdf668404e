/* The smallest host linked against an installed tickora (no run-time
 * binding): the test packet from recvData in test mode, its one row from
 * GetLTP, and the version. Built against the Debian package (CMake package
 * and pkg-config module) and against the Windows zip (import library).
 * Exits 1 unless the values are the test packet's. */
#include <stdio.h>

#include "tickora/tickora.h"

static char packet[TICKORA_PACKET_CAPACITY];
static char scratch[TICKORA_SCRATCH_CAPACITY];

int main(void) {
    int32_t table[TICKORA_LTP_TABLE_ELEMENTS];
    setPrintDebug(0);
    recvData(0xF4A1, "239.1.2.3", packet, 1);
    const int32_t rows = GetLTP(packet, scratch, 7208, 0, 0, table);
    fflush(NULL);
    printf("\nversion %d rows %d token %d ltp %d\n", (int)getVersion(), (int)rows, (int)table[0],
           (int)table[TICKORA_TABLE_ROWS]);
    return getVersion() == TICKORA_VERSION && rows == 1 && table[0] == 35001 ? 0 : 1;
}
