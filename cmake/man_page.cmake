# Writes the tickora tool's man page from its own help: help2man over
# `tickora --help`, and a section with each subcommand's `--help` (the
# subcommands as the top-level help lists them).
#
#   cmake -DTOOL=<tickora> -DHELP2MAN=<help2man> -DVERSION=<n> -DOUTPUT=<tickora.1> -P man_page.cmake
get_filename_component(dir ${TOOL} DIRECTORY)
get_filename_component(name ${TOOL} NAME)

function(help out)
    # Run from the tool's directory so that usage lines name ./tickora, not
    # the build path.
    execute_process(COMMAND ./${name} ${ARGN} --help WORKING_DIRECTORY ${dir}
                    OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "tickora ${ARGN} --help ended with ${status}")
    endif()
    string(REPLACE "./${name}" "tickora" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

help(top)
string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${top}")
string(REGEX MATCHALL "(^|\n)  [a-z][a-z0-9-]*" names "${listing}")
set(include "[SUBCOMMANDS]\n")
foreach(entry IN LISTS names)
    string(STRIP "${entry}" subcommand)
    help(text ${subcommand})
    # roff: backslashes written as \e, lines starting with a control
    # character guarded.
    string(REPLACE "\\" "\\e" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    string(APPEND include ".SS \"tickora ${subcommand}\"\n.nf\n${text}.fi\n")
endforeach()
file(WRITE ${OUTPUT}.h2m "${include}")

execute_process(COMMAND ${HELP2MAN} --no-info --version-string=${VERSION}
                        "--name=the exchange broadcast, decoded, replayed, synthesized"
                        --include=${OUTPUT}.h2m --output=${OUTPUT} ./${name}
                WORKING_DIRECTORY ${dir} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man ended with ${status}")
endif()
