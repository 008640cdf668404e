# The packet encoder: broadcast packets built from records (LZO1Z blocks,
# the market-by-price, ticker and spot messages) for the tool's synth and
# for the tests, benchmarks and fuzz seeds.
add_library(tickora_synth STATIC ${CMAKE_CURRENT_LIST_DIR}/packet_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/broadcast.cpp ${CMAKE_CURRENT_LIST_DIR}/sample.cpp)
target_link_libraries(tickora_synth PUBLIC tickora_decoder)
tickora_layer(tickora_synth 2)
