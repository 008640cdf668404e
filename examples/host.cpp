// A small host: loads libtickora.so, binds its exports by name as any host
// does, prints the version and decodes a sample market-by-price packet with
// ProcessMBP into a TKTABLE.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sample_packet.h"
#include "tickora/tickora.h"

namespace {

template <typename T>
T field(const unsigned char* element, size_t offset) {
    T value;
    std::memcpy(&value, element + offset, sizeof value);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "build/linux/full/libtickora.so";
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto getVersion = reinterpret_cast<int32_t (*)()>(dlsym(lib, "getVersion"));
    auto setPrintDebug = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(lib, "setPrintDebug"));
    // ProcessMBP keeps C++ linkage: its Linux name is the mangled declaration.
    auto processMbp = reinterpret_cast<int (*)(char*, char*, int, TKTABLE*, int, short)>(
        dlsym(lib, "_Z10ProcessMBPPcS_iP7TKTABLEis"));
    if (!getVersion || !setPrintDebug || !processMbp) {
        std::fprintf(stderr, "missing export in %s\n", path);
        return 1;
    }

    std::printf("tickora version %d (0x%08X)\n", getVersion(), getVersion());
    setPrintDebug(0);  // keep only the lines the library always prints

    std::vector<char> packet(TICKORA_PACKET_CAPACITY, 0);
    std::memcpy(packet.data(), kSamplePacket, sizeof kSamplePacket);
    std::vector<char> scratch(TICKORA_SCRATCH_CAPACITY);
    std::vector<unsigned char> table(TICKORA_TKTABLE_CAPACITY);

    std::printf("--- library console output ---\n");
    std::fflush(stdout);
    const int size = processMbp(packet.data(), scratch.data(), 7208,
                                reinterpret_cast<TKTABLE*>(table.data()), 0, 0);
    std::fflush(stdout);
    const uint16_t count = field<uint16_t>(table.data(), 0);
    std::printf("--- end of library output ---\n");
    std::printf("ProcessMBP returned %d (decompressed size of the last block), Count %u\n", size,
                count);
    for (unsigned n = 0; n < count; ++n) {
        const unsigned char* e = table.data() + TICKORA_TKTABLE_STRIDE * n;
        std::printf(
            "element %u: TrCode %d Token %d LTP %d LTQ %d Volume %d  best buy %d @ %d  "
            "best sell %d @ %d  open %d high %d low %d close %d\n",
            n, field<int16_t>(e, 2), field<int32_t>(e, 4), field<int32_t>(e, 16),
            field<int32_t>(e, 26), field<int32_t>(e, 12), field<int32_t>(e, 60),
            field<int32_t>(e, 64), field<int32_t>(e, 60 + 12 * 5), field<int32_t>(e, 64 + 12 * 5),
            field<int32_t>(e, 204), field<int32_t>(e, 208), field<int32_t>(e, 212),
            field<int32_t>(e, 200));
    }
    dlclose(lib);
    return 0;
}
