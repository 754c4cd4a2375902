// build-info.json: the release version of a release folder.
#include "lrk/config/build_info.hpp"
#include "lrk/fuzzing/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lrk::parse_compiler_version(lrk::fuzzing::as_text(data, size));
  return 0;
}
