// Loads one profile's libtickora.so the way a host does (dlopen, bind by
// name) and exposes the exports through typed pointers.
#pragma once

#include <set>
#include <stdexcept>
#include <string>

#include "tickora/tickora.h"

namespace test_support {

// The profiles, as the export table names them (TICKORA_PROFILE_COUNT).
extern const char* const kProfiles[TICKORA_PROFILE_COUNT];

std::string libraryPath(const std::string& profile);

class Library {
public:
    explicit Library(const std::string& profile);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* find(const char* symbol) const;  // null when not exported
    template <typename F>
    F* bind(const char* symbol) const {
        void* p = find(symbol);
        if (!p) throw std::runtime_error(std::string("missing export ") + symbol);
        return reinterpret_cast<F*>(p);
    }

    // The exports every profile has so far.
    int32_t (*setPrintDebug)(int32_t);
    int32_t (*getVersion)();
    int32_t (*addTwoNos)(int32_t);
    int (*processMbp)(char*, char*, int, TKTABLE*, int, short);
    int (*processMbpCm)(char*, char*, int, TKTABLE*, int, short);

private:
    void* handle_;
};

// The defined dynamic symbols of a shared library, as `nm -D` lists them.
std::set<std::string> definedDynamicSymbols(const std::string& path);

// A writable area of `size` bytes that ends right before an inaccessible
// page: any byte written or read past its end stops the process.
class FencedArea {
public:
    explicit FencedArea(size_t size, unsigned char fill = 0xCD);
    ~FencedArea();
    FencedArea(const FencedArea&) = delete;
    FencedArea& operator=(const FencedArea&) = delete;
    unsigned char* data() const { return data_; }
    char* chars() const { return reinterpret_cast<char*>(data_); }
    size_t size() const { return size_; }

private:
    unsigned char* map_;
    size_t mapSize_;
    unsigned char* data_;
    size_t size_;
};

}  // namespace test_support
