# Windows DLLs the release zip (scripts/release.sh) carries in each width's
# folder besides each profile's tickora.dll: CMake targets, each stripped,
# beside its debug file and the files of its TICKORA_IMPORT_FILES property
# (its .def files and import libraries). Add a DLL target here to ship it.
set(TICKORA_RELEASE_EXTRA_DLLS tickora_decode)

# Their files, one DLL a line ("<dll>;<import file>..."), in
# release/extra-dlls.txt of the build tree, written once every target of the
# build is known.
function(tickora_release_manifest)
    set(lines "")
    foreach(target IN LISTS TICKORA_RELEASE_EXTRA_DLLS)
        if(NOT TARGET ${target})
            message(FATAL_ERROR "TICKORA_RELEASE_EXTRA_DLLS: no target ${target}")
        endif()
        string(APPEND lines "$<TARGET_FILE:${target}>;$<TARGET_PROPERTY:${target},TICKORA_IMPORT_FILES>\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release/extra-dlls.txt CONTENT "${lines}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tickora_release_manifest)
