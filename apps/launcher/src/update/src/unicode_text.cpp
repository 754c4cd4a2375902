// Native paths and environment values as UTF-8 text.
#include "unicode_text.hpp"

#include <exception>

#include "lrk/base/text.hpp"

namespace lrk::update {

std::optional<std::string> unicode_text(const std::filesystem::path& path) {
  // POSIX paths are copied byte for byte; Windows paths are converted from UTF-16, which fails
  // (or leaves a surrogate the check below finds) when one is unpaired.
  std::string bytes;
  try {
    const std::u8string text = path.u8string();
    bytes.assign(text.begin(), text.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> env_text(const os::EnvLookup& env, std::string_view name) {
  const auto value = env(name);
  if (!value) return std::nullopt;
  return unicode_text(*value);
}

}  // namespace lrk::update
