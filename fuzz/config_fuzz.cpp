// launcher.json: the configuration reader, and what it read written and read again.
#include "lrk/config/config.hpp"
#include "lrk/fuzzing/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lrk;
  auto config = parse_config(fuzzing::as_text(data, size));
  if (!config) return 0;
  const std::string written = config_to_json_text(*config);
  auto again = parse_config(written);
  fuzzing::require(again.has_value(), "a written configuration reads again");
  return 0;
}
