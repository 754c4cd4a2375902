// The release version of this build: what lrk-cli info shows, what the readiness marker records,
// what the launcher reports as its current version and compares with published releases.
#pragma once

#include <string_view>

namespace lrk {

inline constexpr std::string_view release_version = "0.1.1";

}  // namespace lrk
