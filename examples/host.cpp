// The example host: loads libtickora.so, binds its exports by name as any
// host does, receives broadcast packets with recvData and reads each one
// with GetLTP (last traded prices) and GetMBP (the depth table).
//
//   tickora_host LIBRARY GROUP PORT COUNT   receive COUNT packets from a group
//   tickora_host LIBRARY --sample           read one built-in packet, no network
//
// scripts/demo.sh runs it while `tickora replay` sends a sample capture.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sample_packet.h"
#include "tickora/tickora.h"

typedef int32_t (*setPrintDebug_t)(int32_t);
typedef int32_t (*recvData_t)(int32_t port, const char* group, char* packet, int32_t mode);
typedef int32_t (*GetLTP_t)(const char* packet, char* scratch, int32_t trCode, int32_t, int32_t,
                            int32_t* table);
typedef int32_t (*GetMBP_t)(const char* packet, char* scratch, int32_t trCode, int32_t, int32_t,
                            unsigned char* depth);

enum { MBP = 7208, LIVE = 0, TIMEOUT_SECONDS = 30 };

static char packet[TICKORA_PACKET_CAPACITY];
static char scratch[TICKORA_SCRATCH_CAPACITY];
static int32_t ltp[TICKORA_LTP_TABLE_ELEMENTS];         // column 0 Token, 1 LastTradedPrice
static unsigned char depth[TICKORA_DEPTH_TABLE_BYTES];  // see "Depth table" in tickora.h
static FILE* out;                                       // the host's own lines
static long received, records;

// The 32-bit integer at element e of the depth table (not aligned: memcpy).
static int32_t at(int e) {
    int32_t v;
    memcpy(&v, depth + 4 * e, sizeof v);
    return v;
}

// Row r of the last GetLTP and GetMBP calls. In the depth table, depth entry
// k of row r has its quantity at element 300 + 20 r + k and its price at
// 310 + 20 r + k; entry 0 is the best buy, entry 5 the best sell.
static void printRow(int r) {
    fprintf(out, "  token %d  last %d  buy %d @ %d  sell %d @ %d\n", ltp[r],
            ltp[TICKORA_TABLE_ROWS + r], at(300 + 20 * r), at(310 + 20 * r), at(305 + 20 * r),
            at(315 + 20 * r));
}

// The readers print trace lines on standard output at every call, some
// whatever the debug switch says. The host shows them for the first packet,
// then points standard output at /dev/null and keeps its own lines on a copy.
static void setLibraryLinesAside(void) {
    fflush(stdout);
    out = fdopen(dup(1), "w");
    setvbuf(out, NULL, _IOLBF, 0);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    close(devnull);
}

static void onTimeout(int) {
    fprintf(out, "host: timed out after %d s: received %ld packets\n", TIMEOUT_SECONDS, received);
    fflush(out);
    _exit(1);
}

int main(int argc, char** argv) {
    const int sample = argc == 3 && strcmp(argv[2], "--sample") == 0;
    if (argc != 5 && !sample) {
        fprintf(stderr, "usage: %s LIBRARY GROUP PORT COUNT\n       %s LIBRARY --sample\n", argv[0],
                argv[0]);
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    setPrintDebug_t setPrintDebug = (setPrintDebug_t)dlsym(lib, "setPrintDebug");
    recvData_t recvData = (recvData_t)dlsym(lib, "recvData");
    GetLTP_t GetLTP = (GetLTP_t)dlsym(lib, "GetLTP");
    GetMBP_t GetMBP = (GetMBP_t)dlsym(lib, "GetMBP");
    if (!setPrintDebug || !recvData || !GetLTP || !GetMBP) {
        fprintf(stderr, "missing export in %s\n", argv[1]);
        return 1;
    }
    setPrintDebug(0);  // the debug lines are on at load: keep only the others
    out = stdout;

    const char* group = sample ? "" : argv[2];
    const int port = sample ? 0 : atoi(argv[3]);
    const long count = sample ? 1 : atol(argv[4]);
    if (!sample) {
        printf("host: receiving %ld packets from %s:%d\n", count, group, port);
        signal(SIGALRM, onTimeout);
        alarm(TIMEOUT_SECONDS);
    }
    printf("--- the library's console lines for the first packet ---\n");
    for (received = 0; received < count;) {
        if (sample)
            memcpy(packet, kSamplePacket, sizeof kSamplePacket);
        else if (recvData(port, group, packet, LIVE) && received == 0)  // blocks until one arrives
            printf("\n");  // its line "recvfrom RET <bytes>" has no line feed
        ++received;
        const int rows = GetLTP(packet, scratch, MBP, 0, 0, ltp);
        GetMBP(packet, scratch, MBP, 0, 0, depth);  // the same rows, with their depth
        records += rows;
        if (received == 1) {
            printf("--- end of the library's lines ---\n");
            setLibraryLinesAside();
        }
        if (received <= 3) {
            fprintf(out, "packet %ld: %d market-by-price records\n", received, rows);
            for (int r = 0; r < rows; ++r) printRow(r);
        } else if (received % 50 == 0) {
            fprintf(out, "after %ld packets, %ld records%s\n", received, records,
                    rows > 0 ? "; the latest:" : "");
            if (rows > 0) printRow(rows - 1);
        }
    }
    fprintf(out, "host: received %ld packets, decoded %ld market-by-price records\n", received,
            records);
    fclose(out);
    dlclose(lib);
    return 0;
}
