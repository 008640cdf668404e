# What a Linux installation holds, and the Debian package CPack makes of it
# (scripts/release.sh): each profile's library in a directory of its own
# (lib/tickora/<profile>/libtickora.so: the six share a file name), the
# public headers, the decoding library (lib/tickora/libtickora_decode.so),
# the tickora tool with its man page, a CMake package with
# the imported targets tickora::<profile> and a pkg-config module
# tickora-<profile> per profile. Both packages find everything relative to
# their own files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(TICKORA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tickora)
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tickora)
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TICKORA_PC_TO_PREFIX /prefix/${pkgconfig_dir} /prefix)

foreach(profile IN LISTS TICKORA_PROFILES)
    set(target tickora_${profile})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${profile})
    target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    install(TARGETS ${target} EXPORT tickora-targets LIBRARY DESTINATION ${TICKORA_INSTALL_LIBDIR}/${profile})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/tickora.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/tickora-${profile}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/tickora-${profile}.pc DESTINATION ${pkgconfig_dir})
endforeach()
# The decoding library (tickora_decode.h) beside the profiles' directories:
# tickora::decode.
set_target_properties(tickora_decode PROPERTIES EXPORT_NAME decode)
target_include_directories(tickora_decode INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS tickora_decode EXPORT tickora-targets LIBRARY DESTINATION ${TICKORA_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT tickora-targets NAMESPACE tickora:: DESTINATION ${cmake_dir})
configure_file(${CMAKE_CURRENT_LIST_DIR}/tickora-config.cmake.in ${CMAKE_BINARY_DIR}/tickora-config.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tickora-config-version.cmake
                                 COMPATIBILITY ExactVersion)
install(FILES ${CMAKE_BINARY_DIR}/tickora-config.cmake ${CMAKE_BINARY_DIR}/tickora-config-version.cmake
        DESTINATION ${cmake_dir})

# The tool reads through the decoding library, found relative to itself.
file(RELATIVE_PATH tool_to_libdir /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TICKORA_INSTALL_LIBDIR})
set_target_properties(tickora_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${tool_to_libdir}")
install(TARGETS tickora_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
find_program(TICKORA_HELP2MAN help2man)
if(TICKORA_HELP2MAN AND NOT TICKORA_SANITIZE)
    set(man ${CMAKE_BINARY_DIR}/man/tickora.1)
    add_custom_command(OUTPUT ${man}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:tickora_tool> -DHELP2MAN=${TICKORA_HELP2MAN}
                -DVERSION=${PROJECT_VERSION} -DOUTPUT=${man} -P ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
        DEPENDS tickora_tool ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
        COMMENT "Writing the tickora man page from its help" VERBATIM)
    add_custom_target(tickora_man_page ALL DEPENDS ${man})
    install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(STATUS "no man page: it needs help2man (scripts/deps.sh --release) and the plain build")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tickora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tickora developers <tickora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Exchange market-data broadcast decoder: libraries of every profile, headers, the tickora tool")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_STRIP_FILES ON)
include(CPack)
