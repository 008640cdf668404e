# The library's version, defined once: TICKORA_VERSION in the public header
# (getVersion returns it). Read before project() so that the project, file
# names, packages and each DLL's version resource carry the same number.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/tickora/tickora.h _tickora_version_line
     REGEX "^#define TICKORA_VERSION [0-9]+$")
string(REGEX REPLACE "^#define TICKORA_VERSION " "" TICKORA_VERSION "${_tickora_version_line}")
if(NOT TICKORA_VERSION MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no TICKORA_VERSION in include/tickora/tickora.h")
endif()
# As a Windows file version: the 32-bit number in the two most significant
# 16-bit parts, so the fixed file information's dwFileVersionMS is the
# number itself (13307905 = 0x00CB1001: 203.4097.0.0).
math(EXPR TICKORA_VERSION_HIGH "${TICKORA_VERSION} >> 16")
math(EXPR TICKORA_VERSION_LOW "${TICKORA_VERSION} & 0xFFFF")
