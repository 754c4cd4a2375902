// Line-preserving INI documents: the game's settings files are edited one key at a time and every
// other line (comments, blank lines, unknown keys, the spelling of existing keys) survives.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/base/result.hpp"

namespace lrk::ini {

// A file's lines in file order, each without its line end. `crlf`: the file held at least one
// CR LF pair, so it is written back with CR LF after every line; LF alone otherwise.
struct IniDoc {
  std::vector<std::string> lines;
  bool crlf = false;

  friend bool operator==(const IniDoc&, const IniDoc&) = default;
};

// Lower-case canonical key -> value text, ordered by key in byte order.
using SettingsMap = std::map<std::string, std::string, std::less<>>;

// The key trimmed of white space, ASCII upper case, without one leading "FENN_", "SOREL_" or
// "PLO_" (tried in that order).
std::string canonical_key(std::string_view key);

// The canonical key of a key line ("name = value", the name of ASCII letters, digits and "_"),
// or none for every other line (blank, comment, header, no "=", other characters in the name).
std::optional<std::string> line_key(std::string_view line);

// Reads a whole file. A missing file is the empty document; a leading byte-order mark is dropped.
// Errors: the I/O error's text, or "<path> is not UTF-8 text".
[[nodiscard]] Result<IniDoc> ini_load(const std::filesystem::path& path);

// The same reading of a file's contents; `path` only names the file in the error.
[[nodiscard]] Result<IniDoc> ini_read(std::string_view bytes, const std::filesystem::path& path);

// Sets `key` to `value`. The last line of that key anywhere in the document is rewritten in
// place, keeping its indentation and the way its name is written; otherwise a new line
// "<key in lower case> = <value>" goes after the last non-blank line of `section`, or at the end
// under a new header. The caller has validated key and value: nothing here checks them.
void ini_set(IniDoc& doc, std::string_view key, std::string_view value, std::string_view section);

// Removes every line of the key, in every section, however it is written.
void ini_remove(IniDoc& doc, std::string_view key);

// The key lines' values: trimmed, one pair of surrounding double quotes removed, a later line
// winning; an empty value removes the key, cancelling earlier lines.
SettingsMap ini_values(const IniDoc& doc);

// Writes the document (creating missing folders) to "<path>.part" and renames it over the path,
// so the file holds either its old or its new contents. The error is the I/O error's text.
// Saves within one process are serialised, so two threads never share the part file.
[[nodiscard]] Status ini_save(const IniDoc& doc, const std::filesystem::path& path);

// The document's text as ini_save writes it: lines joined and ended by the line end, no
// byte-order mark; an empty document is a single line end.
std::string ini_text(const IniDoc& doc);

// Splits file contents into a document (the byte-order mark dropped); used by ini_load.
IniDoc ini_parse(std::string_view text);

}  // namespace lrk::ini
