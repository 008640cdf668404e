// The page `tickora serve` shows: its HTML, script, style and icon, files of
// their own under tools/tickora/page, carried in the tool as byte arrays
// (serve_page.cpp is generated from them at build time by embed.cmake).
#pragma once

#include <cstddef>

namespace tool {

struct PageFile {
    const char* path;  // where it is served: "/" for index.html, else "/NAME"
    const char* type;  // its media type
    const unsigned char* bytes;
    size_t size;
};

extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

}  // namespace tool
