// The application context: everything the window layer needs to open window "main" and serve its
// pages, built once per run on the start-up context thread and read-only afterwards.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lrk/base/semver.hpp"
#include "lrk/window/frontend_assets.hpp"
#include "lrk/window/permissions.hpp"

namespace lrk::window {

struct Rgba8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

// Sizes are logical pixels (scaled with the display).
struct WindowConfig {
  std::string label;
  std::string url;  // page of the embedded files
  std::string title;
  bool create_at_start = true;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool centered = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;  // the system's title bar and frame
  bool shadow = true;
  bool transparent = false;
  Rgba8 background;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool incognito = false;
  std::optional<bool> devtools;  // unset: the build's default
  bool autofill = true;
};

struct AppConfig {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp;      // the configured policy text
  std::string dev_url;  // development builds only; parsed when the context is made
  std::string frontend_dist;
  std::vector<std::string> icons;  // packaging icons
  std::string license_file;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::optional<Icon> default_window_icon;
  FrontendAssets assets;
  Capability capability;
  PermissionTables permissions;

  // The configuration of a window by label, or null.
  const WindowConfig* window(std::string_view label) const;
};

// Builds the context from the assets (ownership passes in); every other value is fixed here, except
// the default window icon, which is read from the program's own icon and is left empty, silently,
// when that fails. Throws when a fixed value does not parse (the development server address, the
// version): a broken build, which the start-up context thread turns into its failure mark.
AppContext make_app_context(FrontendAssets assets);

// The body of the start-up context thread: make_app_context with the assets moved in.
AppContext context_thread_body(FrontendAssets assets);

// How the start-up context thread can end without a context.
struct ContextThreadError {
  enum class Kind {
    ThreadNotCreated,  // text: "unable to create thread with 8MiB stack"
    Panicked,          // text: the line for standard error, naming the failure
  };
  Kind kind;
  std::string text;
};

// The start-up context thread: runs `body` on a new thread with an 8 MiB stack, catches whatever
// it throws, and joins it. The caller writes the error text and ends the process with code 101.
[[nodiscard]] std::expected<AppContext, ContextThreadError> run_context_thread(
    std::function<AppContext()> body);

// The usual start-up: context_thread_body(assets) on the start-up context thread.
[[nodiscard]] std::expected<AppContext, ContextThreadError> build_app_context(
    FrontendAssets assets);

// The program's own icon as an image file: the launcher's emblem (SVG), built into the layer.
std::string_view program_icon_file();

// Decodes an image file (SVG or PNG) to RGBA at the given size; none on any failure.
std::optional<Icon> decode_icon(std::string_view image_file, int width, int height);

}  // namespace lrk::window
