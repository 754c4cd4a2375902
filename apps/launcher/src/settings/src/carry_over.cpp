// The settings carry-over before a build: a game folder whose only file is the build folder's
// sorel.ini is emptied for the engine, and its settings wait in the pending file.
#include "lrk/settings/carry_over.hpp"

#include <iterator>
#include <system_error>
#include <vector>

#include "lrk/base/io_error.hpp"
#include "lrk/paths/game_layout.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/settings/catalog.hpp"
#include "lrk/settings/settings_files.hpp"

namespace lrk::settings {
namespace {

namespace fs = std::filesystem;

// Whether the tree under `root` holds any entry besides `ini_path` and the build's own lock file
// that is not a folder. Links are not followed and count as files: what a link leads to is not
// ours to judge or to empty.
Result<bool> holds_other_files(const fs::path& root, const fs::path& ini_path) {
  const fs::path lock_path = root / names::build_lock;
  bool found = false;
  std::vector<fs::path> pending = {root};
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return fail(io_error_text(error));
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) return fail(io_error_text(error));
      std::error_code status_error;
      const fs::file_type type = it->symlink_status(status_error).type();
      if (!status_error && type == fs::file_type::directory) {
        pending.push_back(it->path());
      } else if (it->path() != ini_path && it->path() != lock_path) {
        found = true;
      }
    }
    if (error) return fail(io_error_text(error));
  }
  return found;
}

}  // namespace

Status carry_over_settings(const Paths& paths, const fs::path& game_folder) {
  if (is_file(game_folder / names::compiler_json)) return {};

  const fs::path build = build_dir(game_folder);
  const fs::path ini_path = build / names::sorel_ini;
  auto built = load_ini_if_present(ini_path);
  if (!built) return fail(std::move(built.error()));
  if (!*built) return {};

  auto other_files = holds_other_files(game_folder, ini_path);
  if (!other_files) return fail(std::move(other_files.error()));
  if (*other_files) return {};

  const fs::path pending_path = pending_settings_path(paths);
  auto pending = load_ini_checked(pending_path);
  if (!pending) return fail(std::move(pending.error()));
  for (const auto& [key, value] : ini::ini_values(**built)) {
    auto setting = validate_setting(key, value);
    if (setting) ini::ini_set(*pending, key, value, (*setting)->section);
  }
  if (auto saved = ini::ini_save(*pending, pending_path); !saved) return saved;

  std::error_code error;
  fs::remove(ini_path, error);
  if (error) return fail(io_error_text(error));

  // Remove exactly the folders that the build folder adds below the game folder, innermost
  // first. Counting them, rather than comparing paths, cannot reach the game folder however
  // its path is spelled ("game/", "./game", "").
  const fs::path below_game = build_dir(fs::path());
  const auto levels = std::distance(below_game.begin(), below_game.end());
  fs::path folder = build;
  for (std::ptrdiff_t i = 0; i < levels; ++i) {
    // Removing a folder that is not empty fails, which ends the climb.
    if (!fs::remove(folder, error) || error) break;
    folder = folder.parent_path();
  }
  return {};
}

}  // namespace lrk::settings
