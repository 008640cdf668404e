# tickora serve: its feeds and its loop over connections, on the library of
# its answers (serve_site.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/serve_site.cmake)
find_package(Threads REQUIRED)
target_sources(tickora_tool PRIVATE
    tickora/serve.cpp
    tickora/serve_feed.cpp
    tickora/serve_live.cpp
    tickora/serve_http.cpp)
target_link_libraries(tickora_tool PRIVATE tickora_serve_site Threads::Threads)
