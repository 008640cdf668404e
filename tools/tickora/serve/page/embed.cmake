# Writes the C++ source that carries the page's files in the tool: one byte
# array per file, and the table serve_page.h declares (the path each file is
# served at, its media type). Run at build time:
#
#   cmake -DOUTPUT=serve_page.cpp -DFILES="index.html;page.js;..." -P embed.cmake
#
# index.html is served at /, every other file at /NAME.
cmake_minimum_required(VERSION 3.20)

set(types_html "text/html; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_svg "image/svg+xml")

set(arrays "")
set(table "")
set(index 0)
foreach(file IN LISTS FILES)
    get_filename_component(name "${file}" NAME)
    get_filename_component(extension "${file}" LAST_EXT)
    string(SUBSTRING "${extension}" 1 -1 extension)
    if(NOT DEFINED types_${extension})
        message(FATAL_ERROR "embed.cmake: no media type for ${name}")
    endif()
    if(name STREQUAL "index.html")
        set(path "/")
    else()
        set(path "/${name}")
    endif()
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    # Sixteen bytes a line.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "// ${name}\nconst unsigned char kFile${index}[] = {\n    ${bytes}};\n\n")
    string(APPEND table "    {\"${path}\", \"${types_${extension}}\", kFile${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.new" "// Generated at build time by tools/tickora/page/embed.cmake from
// the files in tools/tickora/page: edit those, not this.
#include \"serve/serve_page.h\"

namespace tool {
namespace {

${arrays}}  // namespace

const PageFile kPageFiles[] = {
${table}};
const size_t kPageFileCount = ${index};

}  // namespace tool
")
# Rewritten only when it changes, so that an unchanged page compiles nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
