/*
 * Loads one profile's build of libtickora.so with dlopen and binds its exports by symbol name to
 * typed function pointers, throwing when the library or any export is missing. It also lists a
 * library's defined dynamic symbols by running nm, and maps writable areas whose last byte sits
 * right before an inaccessible page. The Library constructor binds every pointer before returning,
 * so a constructed Library always has all five set, and they stay valid only until the destructor
 * closes the handle.
 */
#include "support/library.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace test_support {

// The export table's profile columns, passed in by the build.
const char* const kProfiles[TICKORA_PROFILE_COUNT] = {TICKORA_PROFILE_NAMES};

std::string libraryPath(const std::string& profile) {
    return std::string(TICKORA_BUILD_DIR) + "/" + profile + "/libtickora.so";
}

Library::Library(const std::string& profile) {
    // RTLD_NOW resolves every undefined reference at load time, so a library with an unresolved
    // symbol fails here instead of at its first call; RTLD_LOCAL keeps its symbols from resolving
    // libraries loaded later.
    handle_ = dlopen(libraryPath(profile).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(dlerror());
    setPrintDebug = bind<int32_t(int32_t)>("setPrintDebug");
    getVersion = bind<int32_t()>("getVersion");
    addTwoNos = bind<int32_t(int32_t)>("AddTwoNos");
    // The two market-by-price exports are bound by their C++ mangled names, so they are found only
    // while the library's functions keep exactly this parameter list.
    processMbp = bind<int(char*, char*, int, TKTABLE*, int, short)>(
        "_Z10ProcessMBPPcS_iP7TKTABLEis");
    processMbpCm = bind<int(char*, char*, int, TKTABLE*, int, short)>(
        "_Z13ProcessMBP_CMPcS_iP7TKTABLEis");
}

Library::~Library() { dlclose(handle_); }

void* Library::find(const char* symbol) const { return dlsym(handle_, symbol); }

std::set<std::string> definedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    std::string cmd = "nm -D --defined-only '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("nm");
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        // "<address> <type> <name>[@@version]"
        char type = 0;
        char name[900];
        // %*s skips the address field; a line that does not yield both a type and a name is passed
        // over, and %899s leaves room for the terminator in name.
        if (std::sscanf(line, "%*s %c %899s", &type, name) != 2) continue;
        std::string n = name;
        // A version suffix is cut off, so "sym@@VER" is stored as "sym".
        if (n.find('@') != std::string::npos) n.erase(n.find('@'));
        if (type == 'A') continue;  // version node names
        names.insert(n);
    }
    pclose(p);
    return names;
}

// With 4096-byte pages and size 100: pages is 1, mapSize_ is 8192, the second page becomes the
// guard and data_ is map_ + 3996, so byte 99 is the last one before it. Only overruns past the end
// fault; the bytes before data_ stay accessible.
FencedArea::FencedArea(size_t size, unsigned char fill) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (size + page - 1) / page;
    mapSize_ = (pages + 1) * page;
    void* m = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap");
    map_ = static_cast<unsigned char*>(m);
    mprotect(map_ + pages * page, page, PROT_NONE);
    data_ = map_ + pages * page - size;
    std::memset(data_, fill, size);
}

FencedArea::~FencedArea() { munmap(map_, mapSize_); }

}  // namespace test_support
