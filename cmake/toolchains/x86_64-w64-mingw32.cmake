# 64-bit Windows (the win64 preset).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TICKORA_MINGW x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
