# Turns the console page's files into a C++ source that holds them as byte
# arrays, so the program carries its page with it. Run with cmake -P:
#   -DASSET_DIR=<folder> -DASSET_NAMES=<a;b;c> -DOUTPUT=<file.cpp>
#   -DROUTE_SUFFIX=<suffix>
# Text files may carry the placeholder @ROUTE_SUFFIX@, which becomes the
# suffix of the bridge routes, so the page and the server share one value.
# Without a policy version a -P script expands @VAR@ inside quoted arguments
# (CMP0053 OLD), which would turn the placeholder below into the suffix itself.
cmake_minimum_required(VERSION 3.25)

foreach(var ASSET_DIR ASSET_NAMES OUTPUT ROUTE_SUFFIX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_assets.cmake needs -D${var}=...")
  endif()
endforeach()

string(REPLACE "," ";" names "${ASSET_NAMES}")
list(SORT names)  # byte order, which the folder listing relies on

get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
set(body "")
set(table "")
set(index 0)
foreach(name IN LISTS names)
  set(path "${ASSET_DIR}/${name}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "asset ${name} is missing from ${ASSET_DIR}")
  endif()
  if(name MATCHES "\\.(html|js|css)$")
    file(READ "${path}" text)
    string(REPLACE "@ROUTE_SUFFIX@" "${ROUTE_SUFFIX}" text "${text}")
    set(path "${out_dir}/substituted-${name}")
    file(WRITE "${path}" "${text}")
  endif()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "alignas(8) const unsigned char file${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${name}\", {reinterpret_cast<const char*>(file${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from the web folder by embed_assets.cmake. Do not edit.
#include \"server/embedded_files.h\"

namespace posebridge {
namespace {
${body}
const EmbeddedFile kFiles[] = {
${table}};
}  // namespace

std::span<const EmbeddedFile> embeddedFiles() { return kFiles; }

}  // namespace posebridge
")

# Rewrite only on change, so an unchanged page doesn't trigger a rebuild.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL source)
  file(WRITE "${OUTPUT}" "${source}")
endif()
