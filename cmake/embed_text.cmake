# Turns a text file into a C++ source that returns it as a std::string_view, so
# that a drawing (or any other text) travels inside the binary.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name>
#         [-DHEADER=<header declaring the function>] -P embed_text.cmake
foreach(var INPUT OUTPUT NAMESPACE FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_text: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Sixteen bytes to a line keeps the generated file readable.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],))" "\\1\n" bytes "${bytes}")

get_filename_component(input_name "${INPUT}" NAME)
set(text "// Generated from ${input_name} by cmake/embed_text.cmake; do not edit.\n")
if(DEFINED HEADER)
  string(APPEND text "#include \"${HEADER}\"\n\n")
endif()
string(APPEND text "#include <cstddef>\n#include <string_view>\n\n")
string(APPEND text "namespace ${NAMESPACE} {\n\nnamespace {\n")
string(APPEND text "const unsigned char kBytes[${size} + 1] = {\n${bytes}0x00};\n}  // namespace\n\n")
string(APPEND text "std::string_view ${FUNCTION}() {\n")
string(APPEND text "  return {reinterpret_cast<const char*>(kBytes), std::size_t{${size}}};\n}\n\n")
string(APPEND text "}  // namespace ${NAMESPACE}\n")

# Leave an unchanged output alone so that nothing recompiles needlessly.
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
