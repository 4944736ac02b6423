# Writes a C++ source holding the text of the module files, so that the module
# editor's source view shows exactly the code that was built, and which
# built-in types each file defines: a line that starts
# "const BuiltinType <id>_type{" defines <id>.
# Run at build time:
#   cmake -DSOURCE_DIR=<dir> -DFILES=<name>,<name>,... -DOUT=<file.cpp> -P embed_module_sources.cmake
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" files "${FILES}")
if(NOT files)
  message(FATAL_ERROR "embed_module_sources: no module files given")
endif()
list(SORT files)

# Each byte as a \xNN escape; literals of 2048 bytes each, concatenated by the compiler.
set(CHUNK_HEX 4096)
set(arrays "")
set(rows "")
set(n 0)
foreach(f ${files})
  file(READ ${SOURCE_DIR}/${f} hex HEX)
  string(LENGTH "${hex}" len)
  set(lines "")
  set(at 0)
  while(at LESS len)
    string(SUBSTRING "${hex}" ${at} ${CHUNK_HEX} piece)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" piece "${piece}")
    string(APPEND lines "    \"${piece}\"\n")
    math(EXPR at "${at} + ${CHUNK_HEX}")
  endwhile()
  if(lines STREQUAL "")
    set(lines "    \"\"\n")
  endif()
  math(EXPR bytes "${len} / 2")
  file(READ ${SOURCE_DIR}/${f} text)
  string(REGEX MATCHALL "\nconst BuiltinType [a-z0-9_]+_type{" defined "${text}")
  set(ids "")
  foreach(d ${defined})
    string(REGEX REPLACE "^\nconst BuiltinType ([a-z0-9_]+)_type{$" "\\1" id "${d}")
    list(APPEND ids ${id})
  endforeach()
  string(JOIN " " types ${ids})
  string(APPEND arrays "constexpr char FILE_${n}[] =\n${lines};\n")
  string(APPEND rows "    {\"${f}\", std::string_view(FILE_${n}, ${bytes}), \"${types}\"},\n")
  math(EXPR n "${n} + 1")
endforeach()

set(text "// Generated at build time from the module files; not kept in the source tree.
#include \"moduleeditor/module_files.h\"

namespace vantorium {

namespace {

${arrays}
constexpr EmbeddedFile FILES[] = {
${rows}};
static_assert(each_builtin_in_one_file(FILES),
              \"each built-in type of modules/catalogue.h defined in one module file as \"
              \"'const BuiltinType <id>_type{', and no other\");

}  // namespace

std::span<const EmbeddedFile> embedded_module_files() noexcept { return FILES; }

}  // namespace vantorium
")

file(WRITE ${OUT} "${text}")
