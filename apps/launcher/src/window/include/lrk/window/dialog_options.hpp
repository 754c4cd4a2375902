// The options of plugin:dialog|open as a page sends them, and the toolkit patterns of their
// file filters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/base/result.hpp"
#include "lrk/window/call.hpp"

namespace lrk::window {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
};

// Reads the call's "options": absent or null reads as the defaults; otherwise an object whose
// members title, multiple, directory, defaultPath and filters are optional, null reading as
// absent; each filter is an object with a name and a list of extensions, both required. Errors
// read "invalid args `options` for command `open`: <reason>".
[[nodiscard]] Result<DialogOptions> read_dialog_options(const Call& call);

// "*.nup" that matches NUP, Nup and nup alike: the toolkit's patterns follow letter case, and
// the files come from other systems. "*" and "" match everything.
std::string pattern_for(std::string_view extension);

}  // namespace lrk::window
