// The default window icon: the program's emblem decoded to RGBA pixels by gdk-pixbuf's loaders.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "default_icon.hpp"

namespace lrk::window {

std::optional<Icon> decode_icon(std::string_view image_file, int width, int height) {
  if (image_file.empty() || width < 1 || height < 1) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, width, height);
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(image_file.data()), image_file.size(), nullptr);
  // Closed once whatever happened, as the loader requires.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* decoded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<Icon> icon;
  // An image the loaders cannot read, or at another size, costs only the icon.
  if (decoded != nullptr && gdk_pixbuf_get_width(decoded) == width &&
      gdk_pixbuf_get_height(decoded) == height &&
      gdk_pixbuf_get_colorspace(decoded) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(decoded) == 8) {
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    if (rgba != nullptr) {
      const int stride = gdk_pixbuf_get_rowstride(rgba);
      const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
      Icon out{width, height, {}};
      const auto row_bytes = static_cast<std::size_t>(width) * 4;
      out.rgba.reserve(row_bytes * static_cast<std::size_t>(height));
      for (int y = 0; y < height; ++y) {
        const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        out.rgba.insert(out.rgba.end(), row, row + row_bytes);
      }
      icon = std::move(out);
      g_object_unref(rgba);
    }
  }
  g_object_unref(loader);
  return icon;
}

// The desktop has no standard icon size to ask for; 32 x 32 is what the icon would be at 100 %
// scale elsewhere.
std::optional<Icon> load_default_window_icon() { return decode_icon(program_icon_file(), 32, 32); }

}  // namespace lrk::window
