/* The decoding library as a host finds it through the installed package:
 * its header, its library, its version and record sizes. */
#include <stdio.h>

#include "tickora/tickora_decode.h"

int main(void) {
    const int ok = tkd_version() == TKD_VERSION && tkd_struct_size("mbp") == sizeof(tkd_mbp);
    printf("decode version %d mbp %u\n", (int)tkd_version(), (unsigned)tkd_struct_size("mbp"));
    return ok ? 0 : 1;
}
