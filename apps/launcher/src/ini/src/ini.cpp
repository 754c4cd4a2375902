// The line-preserving INI editor behind sorel.ini and sorel.pending.ini.
#include "lrk/ini/ini.hpp"

#include <mutex>
#include <system_error>

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/base/text.hpp"

namespace lrk::ini {
namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

// One-sided trims, derived from the two-sided Unicode trim: its result is a view into `text`.
std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

bool is_blank(std::string_view line) { return trim_white_space(line).empty(); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A key line split into its parts; `name` is the key as written, `after` everything after the
// first "=".
struct KeyLine {
  std::string_view indent;
  std::string_view name;
  std::string_view after;
};

std::optional<KeyLine> split_key_line(std::string_view line) {
  const std::string_view rest = trim_start(line);
  if (rest.empty() || rest.front() == '#' || rest.front() == ';' || rest.front() == '[') {
    return std::nullopt;
  }
  const std::size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view name = trim_end(rest.substr(0, eq));
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    if (!is_name_char(c)) return std::nullopt;
  }
  return KeyLine{line.substr(0, line.size() - rest.size()), name, rest.substr(eq + 1)};
}

// The lower-case name of a section header, or none for any other line. Text after the first
// "]" is ignored.
std::optional<std::string> header_name(std::string_view line) {
  const std::string_view trimmed = trim_white_space(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  const std::size_t close = trimmed.find(']', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return to_ascii_lower(trim_white_space(trimmed.substr(1, close - 1)));
}

// Saves through the fixed "<name>.part" file; two threads of this process saving the same file
// at once would write into one part file and could rename a mixture into place.
std::mutex& save_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return lossy_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

}  // namespace

std::string canonical_key(std::string_view key) {
  std::string out(trim_white_space(key));
  for (char& c : out) c = ascii_upper(c);
  for (std::string_view prefix : {"FENN_", "SOREL_", "PLO_"}) {
    if (out.starts_with(prefix)) {
      out.erase(0, prefix.size());
      break;
    }
  }
  return out;
}

std::optional<std::string> line_key(std::string_view line) {
  const auto parts = split_key_line(line);
  if (!parts) return std::nullopt;
  return canonical_key(parts->name);
}

IniDoc ini_parse(std::string_view text) {
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  IniDoc doc;
  doc.crlf = text.find("\r\n") != std::string_view::npos;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      // Text after the last line feed is a line of its own; a file ending with a line end has
      // no empty last line.
      doc.lines.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    doc.lines.emplace_back(line);
    text.remove_prefix(lf + 1);
  }
  return doc;
}

Result<IniDoc> ini_load(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) {
    // Only a missing entry is an empty document; a path through a file is an error.
    std::error_code missing;
    (void)std::filesystem::status(path, missing);
    if (missing == std::errc::no_such_file_or_directory) return IniDoc{};
    return fail(std::move(bytes.error()));
  }
  return ini_read(*bytes, path);
}

Result<IniDoc> ini_read(std::string_view bytes, const std::filesystem::path& path) {
  if (!is_valid_utf8(bytes)) return fail(path_text(path) + " is not UTF-8 text");
  return ini_parse(bytes);
}

void ini_set(IniDoc& doc, std::string_view key, std::string_view value, std::string_view section) {
  const std::string wanted = canonical_key(key);
  for (auto it = doc.lines.rbegin(); it != doc.lines.rend(); ++it) {
    const auto parts = split_key_line(*it);
    if (!parts || canonical_key(parts->name) != wanted) continue;
    std::string rewritten;
    rewritten.reserve(parts->indent.size() + parts->name.size() + 3 + value.size());
    rewritten.append(parts->indent).append(parts->name).append(" = ").append(value);
    *it = std::move(rewritten);
    return;
  }

  std::string new_line = to_ascii_lower(key);
  new_line.append(" = ").append(value);
  const std::string wanted_section = to_ascii_lower(section);

  bool inside = false;
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    if (const auto name = header_name(doc.lines[i])) {
      inside = *name == wanted_section;
      if (inside) last = i;
    } else if (inside && !is_blank(doc.lines[i])) {
      last = i;
    }
  }
  if (last) {
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(*last + 1),
                     std::move(new_line));
    return;
  }
  if (!doc.lines.empty() && !is_blank(doc.lines.back())) doc.lines.emplace_back();
  if (!wanted_section.empty()) doc.lines.push_back("[" + wanted_section + "]");
  doc.lines.push_back(std::move(new_line));
}

void ini_remove(IniDoc& doc, std::string_view key) {
  const std::string wanted = canonical_key(key);
  std::erase_if(doc.lines, [&](const std::string& line) { return line_key(line) == wanted; });
}

SettingsMap ini_values(const IniDoc& doc) {
  SettingsMap values;
  for (const std::string& line : doc.lines) {
    const auto parts = split_key_line(line);
    if (!parts) continue;
    // No inline comments: "60 ; locked" is the whole value.
    std::string_view value = trim_white_space(parts->after);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    std::string key = to_ascii_lower(canonical_key(parts->name));
    if (value.empty()) {
      values.erase(key);
    } else {
      values.insert_or_assign(std::move(key), std::string(value));
    }
  }
  return values;
}

std::string ini_text(const IniDoc& doc) {
  const std::string_view end = doc.crlf ? "\r\n" : "\n";
  std::string text;
  for (const std::string& line : doc.lines) text.append(line).append(end);
  if (doc.lines.empty()) text.append(end);
  return text;
}

Status ini_save(const IniDoc& doc, const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail(io_error_text(error));
  }
  const std::string text = ini_text(doc);
  std::lock_guard lock(save_mutex());
  return write_file_atomic(path, text);
}

}  // namespace lrk::ini
