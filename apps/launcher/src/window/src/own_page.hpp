// Which addresses are the embedded pages: kept apart from the GTK code so it can be checked alone.
#pragma once

#include <string_view>

#include "lrk/window/application.hpp"

namespace lrk::window {

// Whether an address belongs to the embedded pages: the page origin, then nothing or a path.
inline bool is_own_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text = uri;
  return text.starts_with(page_origin) &&
         (text.size() == page_origin.size() || text[page_origin.size()] == '/');
}

}  // namespace lrk::window
