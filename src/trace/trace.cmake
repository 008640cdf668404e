# The trace: console lines, the debug switch, dated trace files, CR LF text
# files and the walk whose trace points print. Only the exports link it.
add_library(tickora_trace STATIC
    ${CMAKE_CURRENT_LIST_DIR}/console.cpp
    ${CMAKE_CURRENT_LIST_DIR}/traced_walk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_file.cpp)
set_target_properties(tickora_trace PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(tickora_trace PUBLIC ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(tickora_trace PUBLIC tickora_wire)
tickora_layer(tickora_trace 1)
