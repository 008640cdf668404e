// The live receiver test of tickora.dll under Wine: a Windows host that
// loads the DLL, receives with recvData and RecvDataAndProcessMBP what the
// Linux test sender sends to 239.1.2.3 on loopback, and compares it with
// the packet files. Run only by net_live.sh, inside a private network
// namespace.
//
// Usage: tickora_win32_net_host <tickora.dll> <mbp.bin> <full.bin>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tickora/tickora.h"

namespace {

int gFailed = 0;

void check(bool ok, const char* what) {
    if (!ok) ++gFailed;
    std::fprintf(stderr, "%s: %s\n", ok ? "ok" : "FAILED", what);
}

std::string readFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

using RecvData = int32_t(__cdecl*)(int32_t, const char*, char*, int32_t);
using RecvAndProcess = int32_t(__cdecl*)(int32_t, const char*, int32_t, TKTABLE*, int32_t, int32_t,
                                         int16_t);
using SetPrintDebug = int32_t(__cdecl*)(int32_t);

template <typename F>
F bind(HMODULE dll, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tickora_win32_net_host <tickora.dll> <mbp.bin> <full.bin>\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll) {
        std::fprintf(stderr, "FAILED: LoadLibrary %s\n", argv[1]);
        return 1;
    }
    auto recvData = bind<RecvData>(dll, "recvData");
    auto recvAndProcess = bind<RecvAndProcess>(dll, "RecvDataAndProcessMBP");
    auto setPrintDebug = bind<SetPrintDebug>(dll, "setPrintDebug");
    if (!recvData || !recvAndProcess || !setPrintDebug) {
        std::fprintf(stderr, "FAILED: exports missing\n");
        return 1;
    }
    setPrintDebug(0);
    const std::string packets[] = {readFile(argv[2]), readFile(argv[3])};

    // The first live call sets up the socket with port 0x1F4A1, which means
    // 0xF4A1; later calls name another group and port and still receive on
    // it. Both packets arrive whole, the 10240-byte one included.
    bool seen[2] = {false, false};
    std::vector<char> buffer(TICKORA_RECEIVE_BUFFER_BYTES);
    for (int i = 0; i < 40 && !(seen[0] && seen[1]); ++i) {
        std::fill(buffer.begin(), buffer.end(), '\xCD');
        const int32_t r = i == 0 ? recvData(0x1F4A1, "239.1.2.3", buffer.data(), 0)
                                 : recvData(5000, "239.9.9.9", buffer.data(), 0);
        if (r != 1) break;
        for (int k = 0; k < 2; ++k)
            if (std::memcmp(buffer.data(), packets[k].data(), packets[k].size()) == 0 &&
                (packets[k].size() == buffer.size() || buffer[packets[k].size()] == '\xCD'))
                seen[k] = true;
    }
    check(seen[0], "recvData delivers the market-by-price packet whole");
    check(seen[1], "recvData delivers a 10240-byte datagram whole");

    // Either packet decodes to the same two records.
    std::vector<unsigned char> table(TICKORA_TKTABLE_CAPACITY, 0xCD);
    const int32_t size = recvAndProcess(0x1F4A1, "239.1.2.3", 7208,
                                        reinterpret_cast<TKTABLE*>(table.data()), 0, 0, 0);
    uint16_t count;
    std::memcpy(&count, table.data(), 2);
    check(size > 0 && count == 2, "RecvDataAndProcessMBP decodes a received packet");

    FreeLibrary(dll);
    std::fprintf(stderr, "%s\n", gFailed ? "live reception FAILED" : "live reception passed");
    return gFailed ? 1 : 0;
}
