// The game folder and the engine's folders inside it.
#include "lrk/paths/game_layout.hpp"

#include "lrk/paths/names.hpp"

namespace lrk {

namespace fs = std::filesystem;

fs::path game_dir(const Config& config, const Paths& paths) {
  if (config.output) return fs::path(*config.output);
  return paths.data_dir / "game";
}

fs::path build_dir(const fs::path& game_dir) {
  return game_dir / "work" / "build" / names::port_build_name;
}

fs::path saves_dir(const fs::path& game_dir) {
  return game_dir / "work" / "saves" / names::port_build_name;
}

}  // namespace lrk
