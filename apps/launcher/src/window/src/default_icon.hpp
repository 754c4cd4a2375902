// Where the default window icon comes from differs by system.
#pragma once

#include <optional>

#include "lrk/window/app_context.hpp"

namespace lrk::window {

// The default window icon in RGBA, or none on any failure (nothing is reported).
std::optional<Icon> load_default_window_icon();

}  // namespace lrk::window
