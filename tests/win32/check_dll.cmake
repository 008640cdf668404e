# Checks one tickora.dll with objdump -p: its export names are exactly those
# of the profile's list (derived from the export table), and it imports
# only DLLs that every Windows system has (LZO and the GCC runtime are inside).
# cmake -DOBJDUMP=... -DDLL=... -DLIST=... -P check_dll.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -p ${DLL} failed")
endif()

# The export name table: "[Ordinal/Name Pointer] Table", then a line
# "\t[   0] name" per name, then an empty line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
set(have "")
if(at GREATER -1)
    string(SUBSTRING "${dump}" ${at} -1 table)
    string(REGEX REPLACE "\n\n.*" "" table "${table}")
    string(REGEX MATCHALL "\t\\[[ 0-9]+\\] [^\n]+" lines "${table}")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^\t\\[[ 0-9]+\\] " "" name "${line}")
        list(APPEND have "${name}")
    endforeach()
endif()
list(SORT have)

file(STRINGS ${LIST} entries)
set(want "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[a-z]+ ([^ ]+) .*" "\\1" name "${entry}")
    list(APPEND want "${name}")
endforeach()
list(SORT want)

if(NOT have STREQUAL want)
    string(REPLACE ";" "\n  " have_text "${have}")
    string(REPLACE ";" "\n  " want_text "${want}")
    message(FATAL_ERROR "${DLL} exports\n  ${have_text}\nbut the table says\n  ${want_text}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|ws2_32|user32|advapi32)\\.dll$")
        message(FATAL_ERROR "${DLL} imports ${dll}: a host would need it beside tickora.dll")
    endif()
endforeach()
list(LENGTH have count)
message(STATUS "${DLL}: ${count} exports as in the table")
