// Semantic versions (semver.org 2.0.0): parsing, precedence, and the total order every version
// comparison in the system uses.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "lrk/base/result.hpp"

namespace lrk {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers without the "-"; empty when there are none
  std::string build;  // build metadata without the "+"; empty when there is none

  // "1.2.3-rc.1+abc"
  std::string to_string() const;

  // Equal only when all five parts are equal.
  friend bool operator==(const SemVer&, const SemVer&) = default;
  // Total order: major, minor, patch numerically; then the pre-release by semver precedence (a
  // version without one ranks above the same version with one); then the build metadata as a
  // last key (none ranks lowest; identifiers of digits only rank below others and compare by
  // value, then the longer text ranks higher; others compare as ASCII; fewer identifiers rank
  // lower when the shared ones are equal).
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
};

// Parses exactly one version: MAJOR.MINOR.PATCH (digits, no leading zeros, each fitting 64 bits),
// then optionally "-" and dot-separated pre-release identifiers ([0-9A-Za-z-]+, numeric ones
// without leading zeros), then optionally "+" and dot-separated build identifiers. Nothing may
// stand before or after it (no "v", no spaces). The error describes the first fault.
[[nodiscard]] Result<SemVer> parse_semver(std::string_view text);

// Precedence as semver.org defines it: like the total order, but build metadata is ignored, so
// 1.0.0+a and 1.0.0+b have equal precedence.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace lrk
