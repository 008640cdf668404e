# The wire: big-endian views, the message layouts, the walk over a packet
# and its decompression. Headers only; no output of its own.
add_library(tickora_wire INTERFACE)
target_include_directories(tickora_wire INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tickora_wire INTERFACE tickora::lzo)
tickora_layer(tickora_wire 0)
