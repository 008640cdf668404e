# Win32 DLLs the release zip (scripts/release.sh) carries besides each
# profile's tickora.dll: CMake targets, each put at the zip's top level,
# stripped, beside its debug file. Add a DLL target here to ship it.
set(TICKORA_RELEASE_EXTRA_DLLS tickora_decode)

# Their files, one a line, in release/extra-dlls.txt of the build tree,
# written once every target of the build is known.
function(tickora_release_manifest)
    set(lines "")
    foreach(target IN LISTS TICKORA_RELEASE_EXTRA_DLLS)
        if(NOT TARGET ${target})
            message(FATAL_ERROR "TICKORA_RELEASE_EXTRA_DLLS: no target ${target}")
        endif()
        string(APPEND lines "$<TARGET_FILE:${target}>\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release/extra-dlls.txt CONTENT "${lines}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tickora_release_manifest)
