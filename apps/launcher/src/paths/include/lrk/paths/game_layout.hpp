// Where the game folder is and the folders inside it that the engine builds into.
#pragma once

#include <filesystem>

#include "lrk/config/config.hpp"
#include "lrk/paths/paths.hpp"

namespace lrk {

// Config.output unchanged when set (a relative text stays relative to the current folder, an
// empty one is the current folder), else "game" in the data folder.
std::filesystem::path game_dir(const Config& config, const Paths& paths);

// <game>/work/build/sorel196608: the built game, sorel.ini and the shader translator.
std::filesystem::path build_dir(const std::filesystem::path& game_dir);
// <game>/work/saves/sorel196608.
std::filesystem::path saves_dir(const std::filesystem::path& game_dir);

}  // namespace lrk
