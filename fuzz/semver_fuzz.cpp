// Semantic versions: what reads is written back exactly as given and orders equal to itself.
#include <compare>
#include <string>

#include "lrk/base/semver.hpp"
#include "lrk/fuzzing/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lrk;
  const std::string_view text = fuzzing::as_text(data, size);
  // Two versions in one input, split at the first line feed, so that ordering is exercised.
  const std::size_t split = text.find('\n');
  const std::string_view first = text.substr(0, split);
  auto a = parse_semver(first);
  if (!a) return 0;
  fuzzing::require(a->to_string() == first, "a version is written as it was read");
  fuzzing::require((*a <=> *a) == std::strong_ordering::equal, "a version equals itself");
  if (split == std::string_view::npos) return 0;
  auto b = parse_semver(text.substr(split + 1));
  if (!b) return 0;
  const auto forward = *a <=> *b;
  const auto backward = *b <=> *a;
  fuzzing::require(forward == 0 ? backward == 0 : (forward < 0) == (backward > 0),
                   "the order of two versions is antisymmetric");
  fuzzing::require((forward == 0) == (*a == *b), "equal in order means equal");
  const auto precedence = compare_precedence(*a, *b);
  fuzzing::require(precedence == 0 || (precedence < 0) == (forward < 0),
                   "precedence agrees with the total order");
  return 0;
}
