# The profiles: one library each (tickora.dll / libtickora.so in a folder of
# the profile's name), made of the shared exports (src/exports), the reader
# versions the profile selects, and the two files every profile compiles
# with its own TICKORA_PROFILE_<name> switch. The export set comes from the
# export table (cmake/exports.cmake).
set(TICKORA_PROFILE_VERSIONS_full mbp buy_sell ticker spot_prices)
set(TICKORA_PROFILE_VERSIONS_capture mbp buy_sell ticker trcodes_without_lzo)
set(TICKORA_PROFILE_VERSIONS_capture-stub mbp buy_sell ticker trcodes_without_lzo_stub)
set(TICKORA_PROFILE_VERSIONS_ticker-lite mbp buy_sell ticker_older)
set(TICKORA_PROFILE_VERSIONS_mbp-only mbp_older buy_sell_older)
set(TICKORA_PROFILE_VERSIONS_minimal buy_sell_older)

foreach(profile IN LISTS TICKORA_PROFILES)
    string(MAKE_C_IDENTIFIER ${profile} id)
    add_library(tickora_selection_${id} OBJECT
        ${CMAKE_CURRENT_LIST_DIR}/recv_and_process_export.cpp
        ${CMAKE_CURRENT_LIST_DIR}/log_at_load.cpp)
    set_target_properties(tickora_selection_${id} PROPERTIES CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_compile_definitions(tickora_selection_${id} PRIVATE TICKORA_PROFILE_${id}=1)
    target_link_libraries(tickora_selection_${id} PUBLIC tickora_exports)
    tickora_layer(tickora_selection_${id} 3)
endforeach()

if(WIN32)
    # The DLL's entry point and the constructor export, compiled once.
    add_library(tickora_win32 OBJECT
        ${CMAKE_CURRENT_LIST_DIR}/win32/dll_main.cpp
        ${CMAKE_CURRENT_LIST_DIR}/win32/ctickora_export.cpp)
    target_link_libraries(tickora_win32 PUBLIC tickora_exports)
    tickora_layer(tickora_win32 3)
endif()

# tickora_link_profile(<target> <profile>): links everything a profile is
# made of into <target> (its library, a fuzz target, a race test). Object
# libraries' objects go only where they are linked directly, so each is.
function(tickora_link_profile target profile)
    string(MAKE_C_IDENTIFIER ${profile} id)
    set(versions ${TICKORA_PROFILE_VERSIONS_${profile}})
    list(TRANSFORM versions PREPEND tickora_version_)
    target_link_libraries(${target} PRIVATE tickora_selection_${id} tickora_exports ${versions})
endfunction()

if(TICKORA_FUZZ OR TICKORA_TSAN)
    return()
endif()
foreach(profile IN LISTS TICKORA_PROFILES)
    set(target tickora_${profile})
    add_library(${target} SHARED)
    tickora_link_profile(${target} ${profile})
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME tickora
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${profile}
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${profile})
    tickora_layer(${target} 4)
    include(${CMAKE_SOURCE_DIR}/cmake/platform_link.cmake)
endforeach()
