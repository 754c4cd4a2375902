// plan.json: the update applier's hand-over record.
#include "lrk/apply_update/apply_update.hpp"
#include "lrk/fuzzing/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lrk::parse_plan(lrk::fuzzing::as_text(data, size));
  return 0;
}
