// Results of operations that can fail with a text meant for the user.
#pragma once

#include <expected>
#include <string>

namespace lrk {

// The error side is the final text the user or the log sees.
template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace lrk
