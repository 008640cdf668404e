# 32-bit Windows (the win32 preset).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TICKORA_MINGW i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
