// The game folder's layout and the engine's build record.
#include "lrk/game/game_folder.hpp"

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/text.hpp"
#include "lrk/paths/names.hpp"

namespace lrk {

namespace fs = std::filesystem;

// Builds paths below the game folder and reads its build record in two steps, file bytes first and
// then parsing, with each failure reduced to an empty result.
fs::path game_exe_path(const fs::path& game_dir) { return build_dir(game_dir) / names::sorel_exe; }

fs::path shader_translator_path(const fs::path& game_dir) {
  return build_dir(game_dir) / names::xlate_folder / names::fenn_xlate_exe;
}

std::optional<json::Value> read_compiler_json(const fs::path& game_dir) {
  auto text = read_file(game_dir / names::compiler_json);
  if (!text) return std::nullopt;
  return parse_compiler_json(*text);
}

std::optional<json::Value> parse_compiler_json(std::string_view bytes) {
  // Checked before parsing, so a single invalid byte makes the whole record count as absent.
  if (!is_valid_utf8(bytes)) return std::nullopt;
  auto value = json::parse(bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace lrk
