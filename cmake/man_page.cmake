# Writes a page the Debian package carries compressed: the tool's manual
# page (docs/tickora.1.in) or the changelog (packaging/debian/changelog),
# with the version written in at @VERSION@, then gzip -9n as Debian keeps
# them (no name or time stamp in the header: the same source gives the same
# bytes).
#
#   cmake -DSOURCE=<page.in> -DVERSION=<n> -DGZIP=<gzip> -DOUTPUT=<page.gz> -P man_page.cmake
string(REGEX REPLACE "\\.gz$" "" page ${OUTPUT})
configure_file(${SOURCE} ${page} @ONLY)
execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} ended with ${status}")
endif()
