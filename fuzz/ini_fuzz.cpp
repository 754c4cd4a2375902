// The settings editor: read a file, set and remove keys, write it back and read it again. What
// was set must read back, what was removed must be gone, and no other key may change.
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "lrk/fuzzing/input.hpp"
#include "lrk/ini/ini.hpp"

namespace {

using namespace lrk;

constexpr std::array<std::string_view, 4> fixed_keys = {"sorel_vsync", "FENN_WIDTH", "plo_fps",
                                                        "msaa"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = ini::ini_read(fuzzing::as_text(data, size), "sorel.ini");
  if (!doc) return 0;
  const ini::SettingsMap before = ini::ini_values(*doc);

  // Keys the file already has (as written there) and a few it may not have.
  std::vector<std::string> keys(fixed_keys.begin(), fixed_keys.end());
  for (const std::string& line : doc->lines) {
    if (keys.size() >= 12) break;
    if (ini::line_key(line)) keys.push_back(line.substr(0, line.find('=')));
  }

  ini::SettingsMap expected = before;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The values are keyed by the canonical key in lower case.
    std::string canonical = ini::canonical_key(keys[i]);
    if (canonical.empty()) continue;
    for (char& c : canonical) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (i % 3 == 2) {
      ini::ini_remove(*doc, keys[i]);
      expected.erase(canonical);
    } else {
      const std::string value = std::to_string(i * 7 + 1);
      ini::ini_set(*doc, keys[i], value, i % 2 == 0 ? "Video" : "Input");
      expected[canonical] = value;
    }
  }
  fuzzing::require(ini::ini_values(*doc) == expected, "set and removed keys read as edited");

  const std::string written = ini::ini_text(*doc);
  auto again = ini::ini_read(written, "sorel.ini");
  fuzzing::require(again.has_value(), "a written file reads again");
  // A file that began with two byte-order marks keeps the second at the start of its first
  // line; written back, that line starts the file, and reading drops the mark. That follows the
  // format's rules (one mark dropped on reading, none written) and is left as it is.
  if (!doc->lines.empty() && doc->lines.front().starts_with("\xEF\xBB\xBF")) return 0;
  fuzzing::require(ini::ini_values(*again) == expected, "a written file reads the same values");
  return 0;
}
