# The .def of a DLL as its users take it, from the one the linker wrote
# (--output-def): the DLL's name, then its export names without the
# ordinals the linker numbered them with (ordinals are no part of the
# interface), sorted.
#   cmake -DIN=<linker .def> -DOUT=<.def> -DLIBRARY=<name.dll> -P clean_def.cmake
file(STRINGS ${IN} lines)
set(names "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]+([^ \t@]+)")
        list(APPEND names "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT names)
    message(FATAL_ERROR "${IN}: no exports")
endif()
list(SORT names)
list(JOIN names "\n    " text)
file(WRITE ${OUT} "LIBRARY ${LIBRARY}\nEXPORTS\n    ${text}\n")
