/* A tickora host in C: binds the library's exports by name, takes the
 * library's test packet from recvData in test mode (no network) and prints
 * what GetLTP and GetMBP read from it.
 *
 *     host [path/to/libtickora.so]
 *
 * The library comes from the argument, else from $TICKORA_LIBRARY, else
 * libtickora.so (tickora.dll on Windows) from the loader's search path. The
 * Python (examples/python) and C# (examples/csharp) hosts make the same calls
 * and print the same lines. On Windows the same file uses LoadLibraryA and
 * GetProcAddress with the DLL's export names. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tickora/tickora.h" /* capacities and table layouts */

#ifdef _WIN32
#include <windows.h>
#define DEFAULT_LIBRARY "tickora.dll"
#ifdef _WIN64
/* x64 has one calling convention: every name is the plain one. */
#define READER_NAME(plain, decorated) plain
#else
/* The readers are __stdcall, exported as _Name@N; the others plain. */
#define READER_NAME(plain, decorated) decorated
#endif
#else
#include <dlfcn.h>
#define DEFAULT_LIBRARY "libtickora.so"
/* Linux has no stdcall decoration: every name is the plain one. */
#define READER_NAME(plain, decorated) plain
#endif

typedef int32_t(TICKORA_CDECL* getVersion_t)(void);
typedef int32_t(TICKORA_CDECL* setPrintDebug_t)(int32_t);
typedef int32_t(TICKORA_CDECL* recvData_t)(int32_t, const char*, char*, int32_t);
typedef int32_t(TICKORA_STDCALL* GetLTP_t)(const char*, char*, int32_t, int32_t, int32_t,
                                          int32_t*);
typedef int32_t(TICKORA_STDCALL* GetMBP_t)(const char*, char*, int32_t, int32_t, int32_t, void*);

enum { MBP_TRCODE = 7208, PORT = 0xF4A1, TEST_MODE = 1 };
#define GROUP "239.1.2.3" /* port and group are not used in test mode */

static char packet[TICKORA_PACKET_CAPACITY];
static char scratch[TICKORA_SCRATCH_CAPACITY];
static int32_t table[TICKORA_LTP_TABLE_ELEMENTS];
static unsigned char depth[TICKORA_DEPTH_TABLE_BYTES];

#ifdef _WIN32
static HMODULE library;
static void* find_export(const char* name) { return (void*)GetProcAddress(library, name); }
#else
static void* library;
static void* find_export(const char* name) { return dlsym(library, name); }
#endif

/* The 32-bit integer at byte 4 x e of the depth table, host byte order. */
static int32_t element(int e) {
    int32_t value;
    memcpy(&value, depth + 4 * e, sizeof value);
    return value;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : getenv("TICKORA_LIBRARY");
    if (!path) path = DEFAULT_LIBRARY;
#ifdef _WIN32
    library = LoadLibraryA(path);
#else
    library = dlopen(path, RTLD_NOW);
#endif
    if (!library) {
        fprintf(stderr, "cannot load %s\n", path);
        return 1;
    }
    getVersion_t getVersion = (getVersion_t)find_export("getVersion");
    setPrintDebug_t setPrintDebug = (setPrintDebug_t)find_export("setPrintDebug");
    recvData_t recvData = (recvData_t)find_export("recvData");
    GetLTP_t GetLTP = (GetLTP_t)find_export(READER_NAME("GetLTP", "_GetLTP@24"));
    GetMBP_t GetMBP = (GetMBP_t)find_export(READER_NAME("GetMBP", "_GetMBP@24"));
    if (!getVersion || !setPrintDebug || !recvData || !GetLTP || !GetMBP) {
        fprintf(stderr, "missing export in %s\n", path);
        return 1;
    }

    int32_t version = getVersion();
    printf("tickora version %d (0x%08X)\n", (int)version, (unsigned)version);
    setPrintDebug(0); /* the debug lines are on at load: keep only the others */

    int32_t status = recvData(PORT, GROUP, packet, TEST_MODE);
    printf("\n"); /* recvData's test-mode line ends without a line feed */
    printf("recvData returned %d\n", (int)status);

    int rows = GetLTP(packet, scratch, MBP_TRCODE, 0, 0, table);
    printf("GetLTP rows %d\n", rows);
    for (int r = 0; r < rows; ++r)
        printf("row %d token %d ltp %d\n", r, (int)table[r],
               (int)table[TICKORA_TABLE_ROWS + r]);

    rows = GetMBP(packet, scratch, MBP_TRCODE, 0, 0, depth);
    printf("GetMBP rows %d\n", rows);
    for (int r = 0; r < rows; ++r) {
        int32_t v[10];
        for (int c = 0; c < 10; ++c) v[c] = element(TICKORA_TABLE_ROWS * c + r);
        printf("row %d token %d ltp %d ltq %d volume %d open %d high %d low %d close %d "
               "indicator %d\n",
               r, (int)v[0], (int)v[2], (int)v[4], (int)v[1], (int)v[7], (int)v[8], (int)v[9],
               (int)v[6], depth[3600 + r]);
        for (int side = 0; side < 2; ++side) {
            printf("row %d %s", r, side == 0 ? "buy" : "sell");
            for (int k = 5 * side; k < 5 * side + 5; ++k)
                printf(" %d@%d", (int)element(300 + 20 * r + k), (int)element(310 + 20 * r + k));
            printf("\n");
        }
    }
    return 0;
}
