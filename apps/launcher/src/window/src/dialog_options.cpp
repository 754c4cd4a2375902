// The options of plugin:dialog|open as a page sends them, and the toolkit patterns of their
// file filters.
#include "lrk/window/dialog_options.hpp"

#include <fmt/format.h>

namespace lrk::window {

namespace {

// Turns the `options` argument of a call into a checked DialogOptions, and a file extension into a
// glob pattern that ignores ASCII letter case. read_dialog_options looks fields up through member
// and words its failures through options_error, so that they name the argument and the command
// alike. pattern_for is independent of it and takes one extension at a time; nothing here keeps
// state between calls.
std::string options_error(std::string_view reason) {
  return fmt::format("invalid args `options` for command `open`: {}", reason);
}

// Null counts as absent, and a later repeated key overrides an earlier one, even when the later
// value is null.
const json::Value* member(const json::Value& object, std::string_view key) {
  const json::Value* found = nullptr;
  for (const auto& m : object.members) {
    if (m.key == key) found = &m.value;
  }
  return found != nullptr && found->kind != json::Kind::Null ? found : nullptr;
}

}  // namespace

// Without an `options` argument, or with null, the defaults are returned. Any wrong type ends the
// reading with an error, so a caller never sees half-read options.
Result<DialogOptions> read_dialog_options(const Call& call) {
  DialogOptions options;
  auto given = call.value("options");
  if (!given || (*given)->kind == json::Kind::Null) return options;
  const json::Value& object = **given;
  if (object.kind != json::Kind::Object) {
    return fail(options_error(json::invalid_type(object, "struct OpenDialogOptions")));
  }
  if (const auto* title = member(object, "title")) {
    auto text = json::as_string(*title);
    if (!text) return fail(options_error(text.error()));
    options.title = std::move(*text);
  }
  // The pointers lead into the local `options`, so a flag that is present is written straight to
  // its field.
  for (auto [key, flag] :
       {std::pair{"multiple", &options.multiple}, std::pair{"directory", &options.directory}}) {
    if (const auto* value = member(object, key)) {
      auto b = json::as_bool(*value);
      if (!b) return fail(options_error(b.error()));
      *flag = *b;
    }
  }
  if (const auto* path = member(object, "defaultPath")) {
    auto text = json::as_string(*path);
    if (!text) return fail(options_error(text.error()));
    options.default_path = std::move(*text);
  }
  if (const auto* filters = member(object, "filters")) {
    if (filters->kind != json::Kind::Array) {
      return fail(options_error(json::invalid_type(*filters, "a sequence")));
    }
    for (const auto& item : filters->items) {
      if (item.kind != json::Kind::Object) {
        return fail(options_error(json::invalid_type(item, "struct DialogFilter")));
      }
      FileFilter filter;
      const auto* name = member(item, "name");
      const auto* extensions = member(item, "extensions");
      // Both fields are required in each filter, but an empty `extensions` array is accepted.
      if (name == nullptr) return fail(options_error("missing field `name`"));
      if (extensions == nullptr) return fail(options_error("missing field `extensions`"));
      auto text = json::as_string(*name);
      if (!text) return fail(options_error(text.error()));
      filter.name = std::move(*text);
      if (extensions->kind != json::Kind::Array) {
        return fail(options_error(json::invalid_type(*extensions, "a sequence")));
      }
      for (const auto& extension : extensions->items) {
        auto ext = json::as_string(extension);
        if (!ext) return fail(options_error(ext.error()));
        filter.extensions.push_back(std::move(*ext));
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

// `Zip` gives `*.[zZ][iI][pP]`, and `tar.gz` keeps its inner dot. Bytes outside ASCII letters and
// wildcards are copied as they are.
std::string pattern_for(std::string_view extension) {
  if (extension == "*" || extension.empty()) return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // The bit 0x20 is the difference between the cases in ASCII: `Z`, 0x5A, becomes `z`, 0x7A.
      const char lower = static_cast<char>(c | 0x20);
      pattern += fmt::format("[{}{}]", lower, static_cast<char>(lower - 'a' + 'A'));
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A wildcard in the extension is bracketed to match itself literally.
      pattern += fmt::format("[{}]", c);
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace lrk::window
