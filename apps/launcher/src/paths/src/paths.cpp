// Discovery of the program, data and engine folders.
#include "lrk/paths/paths.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "lrk/base/text.hpp"
#include "lrk/os/known_folders.hpp"
#include "lrk/paths/names.hpp"

namespace lrk {

namespace fs = std::filesystem;

namespace {

// How many folders the walk for a development checkout looks at, the program's own included.
constexpr int checkout_walk_limit = 8;

// The parent of a folder, or none when it has none: the empty path and a bare root have no
// parent, a single relative name has the empty path as its parent. std::filesystem answers "" and
// "/" for those, which would make an upward walk repeat itself.
std::optional<fs::path> parent_of(fs::path path) {
  // "a/b/" names the same folder as "a/b".
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

bool is_dev_checkout(const fs::path& folder) {
  return is_file(folder / "engine" / "upstream.json") && is_folder(folder / "apps" / "launcher");
}

std::optional<fs::path> find_engine_dir(const fs::path& exe_dir, const os::EnvLookup& env) {
  // An explicit engine folder is taken as written, relative or not.
  if (auto explicit_dir = env("LRK_ENGINE_DIR"); explicit_dir && is_engine_dir(*explicit_dir)) {
    return *explicit_dir;
  }

  std::vector<fs::path> candidates{exe_dir / "engine", exe_dir / "../lib/larkspur/engine"};
  std::optional<fs::path> folder = exe_dir;
  for (int i = 0; i < checkout_walk_limit && folder; ++i) {
    if (is_dev_checkout(*folder)) {
      candidates.push_back(*folder / "out" / "engine" / names::dev_engine_platform);
    }
    folder = parent_of(*folder);
  }

  for (const auto& candidate : candidates) {
    if (!is_engine_dir(candidate)) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(candidate, ec);
    return strip_verbatim_prefix(ec ? candidate : canonical);
  }
  return std::nullopt;
}

}  // namespace

bool is_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return false;
  const fs::file_type type = status.type();
  return type != fs::file_type::none && type != fs::file_type::not_found &&
         type != fs::file_type::directory && type != fs::file_type::symlink;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && status.type() == fs::file_type::directory;
}

bool is_engine_dir(const fs::path& folder) {
  return is_file(folder / "bundle.json") || is_file(folder / "source/tools/sorel.py");
}

fs::path strip_verbatim_prefix(const fs::path& path) {
  const std::string text = lossy_utf8(path.string());
  constexpr std::string_view prefix = R"(\\?\)";
  if (text.size() >= prefix.size() && text.starts_with(prefix)) {
    // Network paths keep their "\\?\UNC\" form: without it they would mean something else.
    if (std::string_view(text).substr(prefix.size()).starts_with("UNC")) return path;
    return fs::path(text.substr(prefix.size()));
  }
  return path;
}

Paths discover_paths(const std::optional<fs::path>& program_path, const os::EnvLookup& env) {
  Paths paths;
  // An unknown program path stands as "."; its parent is the empty path, the current folder.
  paths.exe_dir = parent_of(program_path.value_or(fs::path("."))).value_or(fs::path("."));
  paths.portable = is_file(paths.exe_dir / names::portable_marker);

  if (auto data = env("LRK_DATA_DIR")) {
    paths.data_dir = *data;
  } else if (paths.portable) {
    paths.data_dir = paths.exe_dir / "data";
  } else {
    paths.data_dir = os::user_data_home(env).value_or(fs::path(".")) / names::product_name;
  }

  paths.engine_dir = find_engine_dir(paths.exe_dir, env);
  return paths;
}

Paths discover_paths() { return discover_paths(os::current_program_path(), os::process_env()); }

}  // namespace lrk
