# Writes a C++ source that holds a text file as a constant, so that the program carries it inside.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<function> -DHEADER=<include> -P embed_script.cmake
file(READ ${INPUT} text)
set(delimiter "tav-embedded")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE ${OUTPUT} "// Written by embed_script.cmake from ${INPUT}; do not edit.\n#include \"${HEADER}\"\n\nnamespace tav {\n\nstd::string_view ${NAME}() {\n  static constexpr char kText[] = R\"${delimiter}(${text})${delimiter}\";\n  return {kText, sizeof kText - 1};\n}\n\n}  // namespace tav\n")
