# Runs one host example and compares its standard output, byte for byte,
# with the expected text; on a difference it shows a unified diff.
#
#   cmake -DEXPECTED=<file> -DOUTPUT=<file> [-DMISSING=<program>]
#         -P run_host.cmake -- <command> [<argument>...]
if(DEFINED MISSING)
    message(FATAL_ERROR "${MISSING} not found: scripts/deps.sh --tests installs it")
endif()

set(command "")
set(collect OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
    if(collect)
        list(APPEND command "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
        set(collect ON)
    endif()
endforeach()

execute_process(COMMAND ${command} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${command} ended with ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED}
                RESULT_VARIABLE differs)
if(differs)
    execute_process(COMMAND diff -u ${EXPECTED} ${OUTPUT})
    message(FATAL_ERROR "the output (${OUTPUT}) differs from ${EXPECTED}: diff above")
endif()
