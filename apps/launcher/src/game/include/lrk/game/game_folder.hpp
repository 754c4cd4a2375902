// The layout of the game folder that the engine builds into, and its build record.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "lrk/base/json.hpp"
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
// The built game's executable in the build folder.
std::filesystem::path game_exe_path(const std::filesystem::path& game_dir);
// The shader translator in the build folder.
std::filesystem::path shader_translator_path(const std::filesystem::path& game_dir);

// The parsed sorel-compiler.json of the game folder, or none when it is missing, unreadable,
// not UTF-8 or not one JSON value. Never reports an error.
std::optional<json::Value> read_compiler_json(const std::filesystem::path& game_dir);

// The same reading of the file's contents.
std::optional<json::Value> parse_compiler_json(std::string_view bytes);

}  // namespace lrk
