# Windows with Debian's MinGW-w64 cross compiler for ${TICKORA_MINGW}, which
# the toolchain file of each width sets before including this one. The
# Windows tests run under Wine (scripts/wine.sh) as the cross-compiling
# emulator.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TICKORA_MINGW}-gcc)
set(CMAKE_CXX_COMPILER ${TICKORA_MINGW}-g++)
set(CMAKE_RC_COMPILER ${TICKORA_MINGW}-windres)

# LZO cross-built by scripts/deps-win32.sh.
get_filename_component(_tickora_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(TICKORA_WIN32_LZO ${_tickora_root}/build/deps/lzo-${TICKORA_MINGW} CACHE PATH
    "Static LZO for ${TICKORA_MINGW}")
set(CMAKE_FIND_ROOT_PATH /usr/${TICKORA_MINGW} ${TICKORA_WIN32_LZO})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The ISO formatter of MinGW-w64 rather than the system C runtime's, so %g and
# %f print as on Linux (two-digit exponents).
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
# The GCC runtime goes inside every program and DLL: a host needs no
# libgcc or libstdc++ DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# wine.sh picks the Wine of the program's width.
set(CMAKE_CROSSCOMPILING_EMULATOR ${_tickora_root}/scripts/wine.sh)
