# Per-profile link step: the export set comes from the export table, as an ELF
# version script on Linux and as a .def file on Windows (cmake/win32.cmake).
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/win32.cmake)
else()
    set(version_script ${CMAKE_BINARY_DIR}/${profile}/exports.map)
    tickora_version_script(${profile} ${version_script})
    target_link_options(${target} PRIVATE -Wl,--version-script=${version_script} -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
endif()
