# Reads src/profiles/exports.txt, the one table of the library's exports and
# the one list of the profiles: the names of its version columns, in its
# column header "# export state convention linux windows <profiles> win64".
set(TICKORA_EXPORT_TABLE ${CMAKE_SOURCE_DIR}/src/profiles/exports.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TICKORA_EXPORT_TABLE})
file(STRINGS ${TICKORA_EXPORT_TABLE} TICKORA_EXPORT_LINES)
set(TICKORA_PROFILES "")
foreach(line IN LISTS TICKORA_EXPORT_LINES)
    if(line MATCHES "^#[ \t]+export[ \t]+state[ \t]+convention[ \t]+linux[ \t]+windows[ \t]+(.*[^ \t])[ \t]+win64[ \t]*$")
        string(REGEX REPLACE "[ \t]+" ";" TICKORA_PROFILES "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT TICKORA_PROFILES)
    message(FATAL_ERROR "${TICKORA_EXPORT_TABLE}: no column header naming the profiles")
endif()
list(LENGTH TICKORA_PROFILES TICKORA_PROFILE_COUNT)
math(EXPR TICKORA_WIN64_COLUMN "${TICKORA_PROFILE_COUNT} + 5")
# The list as C string literals, for the tests' compile definitions.
list(TRANSFORM TICKORA_PROFILES PREPEND "\"" OUTPUT_VARIABLE quoted)
list(TRANSFORM quoted APPEND "\"")
string(JOIN "," TICKORA_PROFILE_NAMES_C ${quoted})

# The table's rows, "#" comments and blank lines left out, each a list of
# its fields.
set(TICKORA_EXPORT_ROWS "")
foreach(line IN LISTS TICKORA_EXPORT_LINES)
    if(NOT line MATCHES "^#" AND NOT line MATCHES "^[ \t]*$")
        string(REGEX REPLACE "[ \t]+" "|" fields "${line}")
        list(APPEND TICKORA_EXPORT_ROWS "${fields}")
    endif()
endforeach()

# The profiles the fuzz targets cover: all but one that is another with some
# exports stubbed (its column that one's with "stub" for "yes"), whose
# readers are that one's.
set(TICKORA_FUZZ_PROFILES "")
set(columns_seen "")
foreach(profile IN LISTS TICKORA_PROFILES)
    list(FIND TICKORA_PROFILES ${profile} column)
    math(EXPR column "${column} + 5")
    set(own "")
    foreach(row IN LISTS TICKORA_EXPORT_ROWS)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields ${column} version)
        string(APPEND own "${version} ")
    endforeach()
    string(REPLACE "stub" "yes" unstubbed "${own}")
    list(FIND columns_seen "${unstubbed}" same)
    if(own STREQUAL unstubbed OR same LESS 0)
        list(APPEND TICKORA_FUZZ_PROFILES ${profile})
    endif()
    list(APPEND columns_seen "${own}")
endforeach()

# tickora_profile_exports(<profile> <out-var>): the built exports of a
# profile, each as "<convention>|<linux symbol>|<windows name>|<version>|<win64
# name>", a CMake list.
function(tickora_profile_exports profile out)
    list(FIND TICKORA_PROFILES ${profile} column)
    if(column LESS 0)
        message(FATAL_ERROR "unknown profile ${profile}")
    endif()
    math(EXPR column "${column} + 5")
    set(result "")
    foreach(row IN LISTS TICKORA_EXPORT_ROWS)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 1 state)
        list(GET fields 2 convention)
        list(GET fields 3 linux)
        list(GET fields 4 windows)
        list(GET fields ${column} version)
        list(GET fields ${TICKORA_WIN64_COLUMN} win64)
        if(state STREQUAL "built" AND NOT version STREQUAL "-")
            list(APPEND result "${convention}|${linux}|${windows}|${version}|${win64}")
        endif()
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# tickora_version_script(<profile> <file>): an ELF version script exporting
# exactly the profile's built exports.
function(tickora_version_script profile file)
    tickora_profile_exports(${profile} entries)
    set(text "{\n  global:\n")
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 1 linux)
        string(APPEND text "    ${linux};\n")
    endforeach()
    string(APPEND text "  local:\n    *;\n};\n")
    file(WRITE ${file}.tmp "${text}")
    configure_file(${file}.tmp ${file} COPYONLY)
endfunction()
