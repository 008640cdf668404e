# What tickora serve answers, apart from its sockets: the requests read, the
# answers, the market's state and its JSON, the page's files (under page/,
# carried as byte arrays generated at build time). A library of its own,
# linked by the tool and by the fuzz target of its request handling.
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
set(serve_dir ${CMAKE_SOURCE_DIR}/tools/tickora)
set(page_dir ${serve_dir}/page)
set(page_files ${page_dir}/index.html ${page_dir}/page.js ${page_dir}/page.css
    ${page_dir}/favicon.svg)
set(page_source ${CMAKE_CURRENT_BINARY_DIR}/serve_page.cpp)
add_custom_command(OUTPUT ${page_source}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${page_source} "-DFILES=${page_files}"
            -P ${page_dir}/embed.cmake
    DEPENDS ${page_files} ${page_dir}/embed.cmake
    COMMENT "Embedding the page of tickora serve"
    VERBATIM)
add_library(tickora_serve_site STATIC
    ${serve_dir}/serve_request.cpp
    ${serve_dir}/serve_site.cpp
    ${serve_dir}/serve_market.cpp
    ${serve_dir}/serve_json.cpp
    ${serve_dir}/rows.cpp
    ${serve_dir}/times.cpp
    ${page_source})
target_include_directories(tickora_serve_site PUBLIC ${serve_dir})
target_link_libraries(tickora_serve_site PUBLIC tickora_common fmt::fmt
    nlohmann_json::nlohmann_json)
