// Moving the settings of a lone sorel.ini out of a game folder before a build.
#pragma once

#include <filesystem>

#include "lrk/base/result.hpp"
#include "lrk/paths/paths.hpp"

namespace lrk::settings {

// The first step of every build. When the game folder has no build record and the build
// folder's sorel.ini is the only file anywhere in it (the running build's lock file beside the
// build record's place aside), the valid settings of that file move into
// the pending file (winning over its values), the file is deleted and the folders left empty
// above it are removed, up to but never including the game folder. Otherwise nothing changes.
// The walk never follows a symbolic link: a link counts as a file, so a game folder holding one
// is left alone. Errors: "<path> could not be read (<why>): nothing was changed" or an I/O
// error's text; both end the build.
[[nodiscard]] Status carry_over_settings(const Paths& paths,
                                         const std::filesystem::path& game_folder);

}  // namespace lrk::settings
