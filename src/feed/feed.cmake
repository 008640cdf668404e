# tickora_feed: the feed's captures read and written (pcap, pcapng, gzip through
# zlib, libpcap underneath), the one reader of link frames, and live
# reception (sockets per group, batches, kernel drop counters; the packet
# ring). Linux only; compiled position-independent so that the decoding
# library takes it in as well as the tool, the tests and the benchmarks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAPTURE_PCAP REQUIRED IMPORTED_TARGET libpcap)
find_package(ZLIB REQUIRED)
add_library(tickora_feed STATIC
    ${CMAKE_CURRENT_LIST_DIR}/address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_frames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reception.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ring.cpp)
set_target_properties(tickora_feed PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(tickora_feed PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tickora_feed PUBLIC PkgConfig::CAPTURE_PCAP ZLIB::ZLIB)
tickora_layer(tickora_feed 1)
