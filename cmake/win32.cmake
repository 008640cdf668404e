# The Windows side of a profile's link step (included from platform_link.cmake
# with `profile` and `target` set), for 32-bit and 64-bit DLLs alike: the
# DLL's export names come from a .def file derived from the export table (its
# windows column on 32-bit, its win64 column on 64-bit), the entry point and
# the constructor export from src/profiles/win32/, and nothing else is
# exported.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TICKORA_WINDOWS_WIDTH 64)
    set(TICKORA_MSVC_MACHINE x64)
else()
    set(TICKORA_WINDOWS_WIDTH 32)
    set(TICKORA_MSVC_MACHINE x86)
endif()
# The import libraries a Microsoft toolchain links: LLVM's linker reads a
# .def as Microsoft's lib does (llvm-dlltool reads it as MinGW's dlltool
# does, and gives the 32-bit stdcall names one underscore too many).
find_program(TICKORA_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)

# tickora_write_if_changed(<file> <content>): rewritten only when its content
# changes, so what depends on it is not rebuilt for nothing.
function(tickora_write_if_changed file content)
    file(WRITE ${file}.tmp "${content}")
    configure_file(${file}.tmp ${file} COPYONLY)
endfunction()

# tickora_def_file(<profile> <def> <list> <mingw def> <msvc def>): the
# profile's .def file, a list of its exports ("<convention> <export name>
# <32-bit name>" a line) for the tests, the .def of its import library for
# MinGW-w64 hosts (each symbol a host compiled with tickora.h refers to, "=="
# the DLL's export name) and the .def Microsoft's lib takes (the export
# names as they are).
function(tickora_def_file profile def list mingw_def msvc_def)
    tickora_profile_exports(${profile} entries)
    set(text "LIBRARY tickora.dll\nEXPORTS\n")
    set(imports "${text}")
    set(msvc "${text}")
    set(names "")
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 convention)
        list(GET parts 1 linux)
        if(TICKORA_WINDOWS_WIDTH EQUAL 64)
            list(GET parts 4 name)
        else()
            list(GET parts 2 name)
        endif()
        if(convention STREQUAL "stdcall" AND TICKORA_WINDOWS_WIDTH EQUAL 32)
            # _Name@N is the object symbol of Name@N; the .def drops the
            # underscore the linker adds to every C name.
            string(REGEX REPLACE "^_" "" internal "${name}")
            string(APPEND text "    \"${name}\" = ${internal}\n")
            string(APPEND imports "    ${internal} == ${name}\n")
        elseif(convention STREQUAL "cdecl" OR convention STREQUAL "stdcall")
            # x64 has one calling convention: a plain name, as for cdecl.
            string(APPEND text "    ${name}\n")
            string(APPEND imports "    ${name}\n")
        elseif(convention STREQUAL "data")
            string(APPEND text "    \"${name}\" = ${linux} DATA\n")
            string(APPEND imports "    ${linux} DATA == ${name}\n")
        elseif(convention STREQUAL "thiscall" AND name MATCHES "^\\?\\?0")
            # The constructor that returns the object (ctickora_export.cpp).
            string(APPEND text "    \"${name}\" = tickora_construct_Ctickora\n")
            string(APPEND imports "    ${linux} == ${name}\n")
        elseif(convention STREQUAL "cpp" OR convention STREQUAL "thiscall")
            # GCC's member functions are thiscall already on 32-bit (and x64
            # passes the object first, as any argument), and all integer
            # arguments are 32 bits wide, so the mangled name of the Linux
            # build names the same function here.
            string(APPEND text "    \"${name}\" = ${linux}\n")
            string(APPEND imports "    ${linux} == ${name}\n")
        else()
            message(FATAL_ERROR "export table: unknown convention ${convention}")
        endif()
        if(convention STREQUAL "data")
            string(APPEND msvc "    ${name} DATA\n")
        else()
            string(APPEND msvc "    ${name}\n")
        endif()
        list(GET parts 2 windows32)
        string(APPEND names "${convention} ${name} ${windows32}\n")
    endforeach()
    tickora_write_if_changed(${def} "${text}")
    tickora_write_if_changed(${list} "${names}")
    tickora_write_if_changed(${mingw_def} "${imports}")
    tickora_write_if_changed(${msvc_def} "${msvc}")
endfunction()

# tickora_version_resource(<target> <rc> <description> <internal name>): the
# version resource, product and file version from the one number.
function(tickora_version_resource target rc description internal_name)
    get_target_property(file ${target} OUTPUT_NAME)
    set(original_filename ${file}.dll)
    configure_file(${CMAKE_SOURCE_DIR}/src/profiles/win32/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

# tickora_msvc_import_library(<target> <def> <lib>): after each link, the
# import library a Microsoft toolchain links, from the .def Microsoft's lib
# takes.
function(tickora_msvc_import_library target def lib)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${TICKORA_LLD_LINK} /nologo /machine:${TICKORA_MSVC_MACHINE} /def:${def} /out:${lib}
        VERBATIM)
endfunction()

enable_language(RC)

set(dir ${CMAKE_BINARY_DIR}/${profile})
set(def ${dir}/tickora.def)
tickora_def_file(${profile} ${def} ${dir}/exports.list ${dir}/import/libtickora.def
                 ${dir}/import/tickora.def)
set(description "tickora market-data broadcast decoder, profile ${profile}")
if(TICKORA_WINDOWS_WIDTH EQUAL 64)
    string(APPEND description " (64-bit)")
endif()
tickora_version_resource(${target} ${dir}/version.rc "${description}" tickora-${profile})
target_sources(${target} PRIVATE ${def})
# The import library a MinGW-w64 host links with -ltickora (the one the
# linker writes names the stdcall exports with one underscore too many).
add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -d libtickora.def -l libtickora.dll.a
    WORKING_DIRECTORY ${dir}/import VERBATIM)
tickora_msvc_import_library(${target} ${dir}/import/tickora.def ${dir}/import/tickora.lib)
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
