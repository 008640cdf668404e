# The packet encoder: broadcast packets built from records (LZO1Z blocks,
# the market-by-price, ticker and spot messages, every field at its offset
# in wire/layout.h) for the tests, benchmarks and fuzz seeds, and the
# sample market the tool's synth writes, built on it.
add_library(tickora_synth STATIC ${CMAKE_CURRENT_LIST_DIR}/packet_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample.cpp)
target_link_libraries(tickora_synth PUBLIC tickora_wire)
tickora_layer(tickora_synth 1)
