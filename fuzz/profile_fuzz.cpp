// The game profile reader.
#include "lrk/fuzzing/input.hpp"
#include "lrk/nup/profile.hpp"

// Parses the input and drops the result, so a rejected profile passes too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lrk::nup::parse_profile(lrk::fuzzing::as_text(data, size));
  return 0;
}
