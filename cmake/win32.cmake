# The Windows side of a profile's link step (included from platform_link.cmake
# with `profile` and `target` set): the DLL's export names come from a .def
# file derived from the export table, the entry point and the constructor
# export from src/platform/win32/, and nothing else is exported.

# tickora_def_file(<profile> <def> <list> <import def>): the profile's .def
# file, a list of its exports ("<convention> <windows name>" a line) for the
# tests, and the .def of its import library for MinGW-w64 hosts: each symbol
# a host compiled with tickora.h refers to, "==" the DLL's export name.
function(tickora_def_file profile def list import_def)
    tickora_exports(${profile} entries)
    set(text "LIBRARY tickora.dll\nEXPORTS\n")
    set(imports "${text}")
    set(names "")
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 convention)
        list(GET parts 1 linux)
        list(GET parts 2 windows)
        if(convention STREQUAL "stdcall")
            # _Name@N is the object symbol of Name@N; the .def drops the
            # underscore the linker adds to every C name.
            string(REGEX REPLACE "^_" "" internal "${windows}")
            string(APPEND text "    \"${windows}\" = ${internal}\n")
            string(APPEND imports "    ${internal} == ${windows}\n")
        elseif(convention STREQUAL "cdecl")
            string(APPEND text "    ${windows}\n")
            string(APPEND imports "    ${windows}\n")
        elseif(convention STREQUAL "data")
            string(APPEND text "    \"${windows}\" = ${linux} DATA\n")
            string(APPEND imports "    ${linux} DATA == ${windows}\n")
        elseif(convention STREQUAL "thiscall" AND windows MATCHES "^\\?\\?0")
            # The constructor that returns the object (ctickora_export.cpp).
            string(APPEND text "    \"${windows}\" = tickora_construct_Ctickora\n")
            string(APPEND imports "    ${linux} == ${windows}\n")
        elseif(convention STREQUAL "cpp" OR convention STREQUAL "thiscall")
            # GCC's member functions on this target are thiscall already, and
            # all integer arguments are 32 bits wide, so the mangled name of
            # the Linux build names the same function here.
            string(APPEND text "    \"${windows}\" = ${linux}\n")
            string(APPEND imports "    ${linux} == ${windows}\n")
        else()
            message(FATAL_ERROR "export table: unknown convention ${convention}")
        endif()
        string(APPEND names "${convention} ${windows}\n")
    endforeach()
    foreach(pair "${def};${text}" "${list};${names}" "${import_def};${imports}")
        list(GET pair 0 file)
        list(GET pair 1 content)
        file(WRITE ${file}.tmp "${content}")
        configure_file(${file}.tmp ${file} COPYONLY)
    endforeach()
endfunction()

# Compiled once for all profiles.
if(NOT TARGET tickora_win32)
    add_library(tickora_win32 OBJECT
        ${CMAKE_SOURCE_DIR}/src/platform/win32/dll_main.cpp
        ${CMAKE_SOURCE_DIR}/src/platform/win32/ctickora_export.cpp
        ${CMAKE_SOURCE_DIR}/src/platform/win32/socket.cpp)
    target_link_libraries(tickora_win32 PUBLIC tickora_common ws2_32)
endif()

set(dir ${CMAKE_BINARY_DIR}/${profile})
set(def ${dir}/tickora.def)
tickora_def_file(${profile} ${def} ${dir}/exports.list ${dir}/import/tickora.def)
# The version resource: product and file version from the one number.
enable_language(RC)
configure_file(${CMAKE_SOURCE_DIR}/src/platform/win32/version.rc.in ${dir}/version.rc @ONLY)
target_sources(${target} PRIVATE ${def} ${dir}/version.rc)
# The import library a MinGW-w64 host links with -ltickora (the one the
# linker writes names the stdcall exports with one underscore too many).
add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -d tickora.def -l libtickora.dll.a
    WORKING_DIRECTORY ${dir}/import VERBATIM)
target_link_libraries(${target} PRIVATE tickora_win32)
set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX ""
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${profile})
# -static: the C++ runtime's own dependencies (the thread library) go inside
# too. --no-undefined: every symbol resolved at link time, as on Linux.
target_link_options(${target} PRIVATE -static -Wl,--no-undefined -Wl,--disable-stdcall-fixup)

# The Windows tests, added once, after the last profile's DLL.
list(GET TICKORA_PROFILES -1 last_profile)
if(profile STREQUAL last_profile AND TICKORA_WIN32_TESTS)
    enable_testing()
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/win32 ${CMAKE_BINARY_DIR}/tests/win32)
endif()
