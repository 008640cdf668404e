# libtickora_decode (include/tickora/tickora_decode.h): the walk and the
# typed decoder behind a small C interface, beside the profiles, at the top
# of the build tree. The Linux library also reads captures and receives the
# live feed (tickora_feed, over libpcap); the Windows DLL decodes packets
# only.
add_library(tickora_decode SHARED
    src/decode/batch.cpp
    src/decode/decode.cpp
    src/core/walk.cpp
    src/frame/console.cpp
    src/frame/frame_exports.cpp)
set_target_properties(tickora_decode PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON OUTPUT_NAME tickora_decode)
target_include_directories(tickora_decode
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> PRIVATE src)
target_compile_definitions(tickora_decode PRIVATE TICKORA_DECODE_BUILD)
target_link_libraries(tickora_decode PRIVATE tickora::lzo)
if(WIN32)
    # Only the functions marked for export are exported; the GCC runtime
    # and its thread library go inside.
    set_target_properties(tickora_decode PROPERTIES PREFIX "" IMPORT_PREFIX "")
    target_link_options(tickora_decode PRIVATE -static -Wl,--no-undefined)
else()
    target_sources(tickora_decode PRIVATE src/decode/capture_batches.cpp src/decode/live.cpp)
    target_link_libraries(tickora_decode PRIVATE tickora_feed)
    # Only the tkd_ functions: the frame's own exports compiled in stay inside.
    set(decode_map ${CMAKE_CURRENT_SOURCE_DIR}/src/decode/tickora_decode.map)
    target_link_options(tickora_decode PRIVATE -Wl,--version-script=${decode_map} -Wl,--no-undefined)
    set_property(TARGET tickora_decode APPEND PROPERTY LINK_DEPENDS ${decode_map})
endif()
