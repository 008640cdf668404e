# Writes the binding cases, compiles the C# binding with its test, runs the
# calls under Mono in a fresh directory (the library writes its trace files
# there) and compares what the wrappers gave with the expected text, byte
# for byte; on a difference it shows a unified diff. The sample program is
# built and run (test mode) too.
#
#   cmake -DMCS=... -DMONO=... -DCASES=<writer> -DWORK=<dir> -DBINDING=<Tickora.cs>
#         -DSAMPLE=<Sample.cs> -DTEST=<BindingTest.cs> [-DMISSING=<program>] -P run_csharp.cmake
if(DEFINED MISSING)
    message(FATAL_ERROR "${MISSING} not found: scripts/deps.sh --tests installs it")
endif()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ${run_options})
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} ended with ${status}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK}/cases ${WORK}/run)
file(MAKE_DIRECTORY ${WORK}/cases ${WORK}/run)
run(${CASES} ${WORK}/cases)
foreach(program BindingTest Sample)
    set(main ${TEST})
    if(program STREQUAL Sample)
        set(main ${SAMPLE})
    endif()
    run(${MCS} -out:${WORK}/${program}.exe ${BINDING} ${main})
endforeach()
set(run_options WORKING_DIRECTORY ${WORK}/run OUTPUT_FILE ${WORK}/sample.txt)
run(${MONO} ${WORK}/Sample.exe)
set(run_options WORKING_DIRECTORY ${WORK}/run OUTPUT_FILE ${WORK}/console.txt)
run(${MONO} ${WORK}/BindingTest.exe ${WORK}/cases ${WORK}/actual.txt)

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/actual.txt ${WORK}/cases/expected.txt
                RESULT_VARIABLE differs)
if(differs)
    execute_process(COMMAND diff -u ${WORK}/cases/expected.txt ${WORK}/actual.txt)
    message(FATAL_ERROR "the C# wrappers' values (${WORK}/actual.txt) differ from the expected ones: diff above")
endif()
