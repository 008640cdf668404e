# The typed decoder (decode/decode.h): the records of a packet as values, read
# by the silent walk; it prints nothing and links no console code.
add_library(tickora_decoder STATIC ${CMAKE_CURRENT_LIST_DIR}/decode.cpp)
set_target_properties(tickora_decoder PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(tickora_decoder PUBLIC tickora_wire)
tickora_layer(tickora_decoder 1)
if(TICKORA_TSAN)
    return()  # the race test links the profiles' code and the encoder only
endif()

# libtickora_decode (include/tickora/tickora_decode.h): the typed decoder
# behind a small C interface, beside the profiles, at the top of the build
# tree. The Linux library also reads captures and receives the live feed
# (tickora_feed, over libpcap); the Windows DLL decodes packets only.
add_library(tickora_decode SHARED ${CMAKE_CURRENT_LIST_DIR}/batch.cpp)
set_target_properties(tickora_decode PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON OUTPUT_NAME tickora_decode
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(tickora_decode
    PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>)
target_compile_definitions(tickora_decode PRIVATE TICKORA_DECODE_BUILD)
target_link_libraries(tickora_decode PRIVATE tickora_decoder)
tickora_layer(tickora_decode 2)
if(WIN32)
    # Only the functions marked for export are exported; the GCC runtime
    # and its thread library go inside. The linker lists them in a .def (no
    # name decorated: they are all cdecl), which both import libraries come
    # from: the linker's own for MinGW-w64 hosts, and one a Microsoft
    # toolchain links.
    set(decode_import ${CMAKE_BINARY_DIR}/decode/import)
    file(MAKE_DIRECTORY ${decode_import})
    set_target_properties(tickora_decode PROPERTIES PREFIX "" IMPORT_PREFIX "lib"
        ARCHIVE_OUTPUT_DIRECTORY ${decode_import})
    target_link_options(tickora_decode PRIVATE -static -Wl,--no-undefined
        -Wl,--output-def,${decode_import}/linker.def)
    set(description "tickora packet decoding library")
    if(TICKORA_WINDOWS_WIDTH EQUAL 64)
        string(APPEND description " (64-bit)")
    endif()
    tickora_version_resource(tickora_decode ${CMAKE_BINARY_DIR}/decode/version.rc
                             "${description}" tickora_decode)
    add_custom_command(TARGET tickora_decode POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DIN=${decode_import}/linker.def
                -DOUT=${decode_import}/tickora_decode.def -DLIBRARY=tickora_decode.dll
                -P ${CMAKE_SOURCE_DIR}/cmake/clean_def.cmake
        VERBATIM)
    tickora_msvc_import_library(tickora_decode ${decode_import}/tickora_decode.def
                                ${decode_import}/tickora_decode.lib)
    set_target_properties(tickora_decode PROPERTIES TICKORA_IMPORT_FILES
        "${decode_import}/tickora_decode.def;${decode_import}/tickora_decode.lib;${decode_import}/libtickora_decode.dll.a")
else()
    target_sources(tickora_decode PRIVATE ${CMAKE_CURRENT_LIST_DIR}/capture_batches.cpp
        ${CMAKE_CURRENT_LIST_DIR}/live.cpp)
    target_link_libraries(tickora_decode PRIVATE tickora_feed)
    # Only the tkd_ functions.
    set(decode_map ${CMAKE_CURRENT_LIST_DIR}/tickora_decode.map)
    target_link_options(tickora_decode PRIVATE -Wl,--version-script=${decode_map})
    if(NOT TICKORA_FUZZ)
        # Every symbol resolved when linked (clang's sanitizer runtime, in the
        # fuzz build, is linked into the fuzz targets only).
        target_link_options(tickora_decode PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET tickora_decode APPEND PROPERTY LINK_DEPENDS ${decode_map})
endif()
