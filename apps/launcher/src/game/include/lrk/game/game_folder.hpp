// The layout of the game folder that the engine builds into, and its build record.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "lrk/base/json.hpp"
#include "lrk/paths/game_layout.hpp"

namespace lrk {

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
