# Turns the game profile's JSON text into a C++ source, byte for byte.
# Usage: cmake -DINPUT=<profile.json> -DOUTPUT=<file.cpp> -P embed_profile.cmake
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; edit that file instead.
#include \"lrk/nup/profile.hpp\"

namespace lrk::nup {
namespace {
// Bytes rather than a string literal: any text embeds, whatever quotes or brackets it holds.
constexpr unsigned char profile_bytes[] = {
    ${bytes}0x00};
}  // namespace

std::string_view builtin_profile_text() {
  return {reinterpret_cast<const char*>(profile_bytes), sizeof profile_bytes - 1};
}

}  // namespace lrk::nup
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
