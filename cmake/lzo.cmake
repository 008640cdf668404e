# The LZO1Z decompressor (and, for the tests, compressor): liblzo2. A Windows
# build finds the static library that scripts/deps-win32.sh cross-compiled
# (the toolchain file puts it on the search path) and links it into the DLL.
find_path(LZO_INCLUDE_DIR lzo/lzo1z.h REQUIRED)
if(WIN32)
    find_library(LZO_LIBRARY NAMES liblzo2.a REQUIRED)
else()
    find_library(LZO_LIBRARY NAMES lzo2 liblzo2.a REQUIRED)
endif()
add_library(tickora::lzo INTERFACE IMPORTED)
target_include_directories(tickora::lzo INTERFACE ${LZO_INCLUDE_DIR})
target_link_libraries(tickora::lzo INTERFACE ${LZO_LIBRARY})
