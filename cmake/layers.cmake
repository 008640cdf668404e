# The library's layers are targets, and they link downward only.
#
# tickora_layer(<target> <rank>) marks a target as a layer of the given rank
# (wire 0 at the bottom); the folder that holds its sources is the folder of
# the CMake file that calls it. tickora_check_layers() runs once everything
# is declared and fails the configuration when
#   - a layer links a layer of the same or a higher rank, or
#   - any target (layer, tool, test, benchmark, fuzz target) compiles a
#     source file of another folder: it links that folder's target instead.
# Sources generated in the build tree belong to the target that makes them.

function(tickora_layer target rank)
    set_target_properties(${target} PROPERTIES TICKORA_LAYER ${rank}
        TICKORA_FOLDER ${CMAKE_CURRENT_LIST_DIR})
endfunction()

# tickora_folder(<target> <folder>): the folder of a target declared in a
# CMake file of another folder (the tool's parts, declared together).
function(tickora_folder target folder)
    set_target_properties(${target} PROPERTIES TICKORA_FOLDER ${folder})
endfunction()

function(tickora_targets_of dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        tickora_targets_of(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tickora_check_layers)
    tickora_targets_of(${CMAKE_SOURCE_DIR} targets)
    set(faults "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(folder ${target} TICKORA_FOLDER)
        if(NOT folder)
            get_target_property(folder ${target} SOURCE_DIR)
        endif()
        get_target_property(source_dir ${target} SOURCE_DIR)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(sources ${target} SOURCES)
            if(NOT sources)
                set(sources "")
            endif()
            foreach(source IN LISTS sources)
                if(source MATCHES "^\\$<")
                    continue()
                endif()
                get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
                if(path MATCHES "^${CMAKE_BINARY_DIR}/" OR path MATCHES "^${folder}/")
                    continue()
                endif()
                string(APPEND faults "  ${target} compiles ${path}, outside ${folder}\n")
            endforeach()
        endif()
        get_target_property(rank ${target} TICKORA_LAYER)
        if(rank STREQUAL "rank-NOTFOUND")
            continue()
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links interface)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(NOT TARGET ${link})
                continue()
            endif()
            get_target_property(aliased ${link} ALIASED_TARGET)
            if(aliased)
                set(link ${aliased})
            endif()
            get_target_property(below ${link} TICKORA_LAYER)
            if(NOT below STREQUAL "below-NOTFOUND" AND NOT below LESS rank)
                string(APPEND faults "  ${target} (layer ${rank}) links ${link} (layer ${below})\n")
            endif()
        endforeach()
    endforeach()
    if(faults)
        message(FATAL_ERROR "The layers must link downward only and compile their own sources:\n${faults}")
    endif()
endfunction()
