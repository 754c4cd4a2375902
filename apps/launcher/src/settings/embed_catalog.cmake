# Turns catalog.json into a C++ source holding its text, so that the programs carry the very file
# that the pages import. Run as: cmake -DINPUT=<catalog.json> -DOUTPUT=<file.cpp> -P <this file>
file(READ "${INPUT}" text)
set(delimiter "lrk_catalog")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"lrk/settings/catalog.hpp\"\n\n"
  "namespace lrk::settings {\n\n"
  "std::string_view catalog_document() {\n"
  "  static constexpr std::string_view text = R\"${delimiter}(${text})${delimiter}\";\n"
  "  return text;\n"
  "}\n\n"
  "}  // namespace lrk::settings\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
