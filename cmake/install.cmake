# What a Linux installation holds, and the Debian package CPack makes of it
# (scripts/release.sh): each profile's library in a directory of its own
# (lib/tickora/<profile>/libtickora.so: the six share a file name), the
# public headers, the decoding library (lib/tickora/libtickora_decode.so),
# the tickora tool with its manual page, a CMake package with the imported
# targets tickora::<profile> and tickora::decode, a pkg-config module
# tickora-<profile> per profile and tickora-decode, and the documentation,
# copyright file and changelog in share/doc/tickora. Both packages find
# everything relative to their own files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(TICKORA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tickora)
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tickora)
# pkg-config modules in the multiarch directory, where a cross build looks
# for them too.
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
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
configure_file(${CMAKE_CURRENT_LIST_DIR}/tickora-decode.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/tickora-decode.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/tickora-decode.pc DESTINATION ${pkgconfig_dir})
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
# The manual page, written for users (docs/tickora.1.in), the copyright
# file, the changelog and the documentation, where Debian keeps them.
find_program(TICKORA_GZIP gzip REQUIRED)
function(tickora_compressed source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DVERSION=${PROJECT_VERSION}
                -DGZIP=${TICKORA_GZIP} -DOUTPUT=${output} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/man_page.cmake
        DEPENDS ${source} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/man_page.cmake VERBATIM)
endfunction()
set(man ${CMAKE_BINARY_DIR}/man/tickora.1.gz)
set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
tickora_compressed(${CMAKE_SOURCE_DIR}/docs/tickora.1.in ${man})
tickora_compressed(${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${changelog})
add_custom_target(tickora_man_page ALL DEPENDS ${man} ${changelog})
install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog} ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tickora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No public address yet: a host under the reserved .invalid domain says so
# (lintian refuses one on localhost).
set(CPACK_PACKAGE_CONTACT "tickora developers <tickora@tickora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exchange market-data broadcast decoder: libraries and tool")
# The package's long description, as its control file shows it: CPack
# indents each line and marks the empty one, it wraps none.
set(CPACK_PACKAGE_DESCRIPTION "tickora decodes an exchange's UDP multicast market-data broadcast
into plain values and tables.

It installs the tickora library in six profiles, each exporting the readers
a host program binds by name; the decoding library libtickora_decode with
its small C interface; their headers; a CMake package and pkg-config
modules to build against them; and the tickora tool, which makes sample
captures (synth), decodes pcap and pcapng captures into CSV or JSON rows
(decode), counts the messages a capture carries (codes), replays captures
into a multicast group (replay), listens live (listen), records the
broadcast to a capture file (record), and shows the market from a capture
or live as a page in a browser, served on loopback (serve).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_STRIP_FILES ON)
include(CPack)
