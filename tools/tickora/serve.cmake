# tickora serve: its sources and the page's files (under page/) carried in
# the tool as byte arrays generated at build time.
find_package(Threads REQUIRED)
set(page_dir ${CMAKE_CURRENT_SOURCE_DIR}/tickora/page)
set(page_files ${page_dir}/index.html ${page_dir}/page.js ${page_dir}/page.css
    ${page_dir}/favicon.svg)
set(page_source ${CMAKE_CURRENT_BINARY_DIR}/serve_page.cpp)
add_custom_command(OUTPUT ${page_source}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${page_source} "-DFILES=${page_files}"
            -P ${page_dir}/embed.cmake
    DEPENDS ${page_files} ${page_dir}/embed.cmake
    COMMENT "Embedding the page of tickora serve"
    VERBATIM)
target_sources(tickora_tool PRIVATE
    tickora/serve.cpp
    tickora/serve_feed.cpp
    tickora/serve_live.cpp
    tickora/serve_market.cpp
    tickora/serve_json.cpp
    tickora/serve_http.cpp
    tickora/serve_request.cpp
    tickora/serve_site.cpp
    ${page_source})
target_include_directories(tickora_tool PRIVATE tickora)
target_link_libraries(tickora_tool PRIVATE Threads::Threads)
