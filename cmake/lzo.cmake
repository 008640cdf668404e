# The LZO1Z decompressor (and, for the tests, compressor): liblzo2.
find_path(LZO_INCLUDE_DIR lzo/lzo1z.h REQUIRED)
find_library(LZO_LIBRARY NAMES lzo2 liblzo2.a REQUIRED)
add_library(tickora::lzo INTERFACE IMPORTED)
target_include_directories(tickora::lzo INTERFACE ${LZO_INCLUDE_DIR})
target_link_libraries(tickora::lzo INTERFACE ${LZO_LIBRARY})
