// launcher.json: strict reading with defaults, moving a damaged file aside, saving whole.
#include "lrk/config/config.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <limits>
#include <system_error>

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/clock.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/base/text.hpp"
#include "lrk/os/file.hpp"

namespace lrk {

namespace fs = std::filesystem;

namespace {

// Backup names in move_aside start with this text too, so a damaged file stays beside its
// replacement and sorts next to it.
constexpr std::string_view config_file_name = "launcher.json";

// The order is part of the format: in the array form values are matched to these names by
// position, so ["a.nup", null] sets nup and leaves update_nup empty. Inserting a name in the
// middle would shift the meaning of array files already written.
constexpr std::array<std::string_view, 5> config_fields{"nup", "update_nup", "dlc_nup", "output",
                                                        "ui"};
// Position counts here as well: ["it", true, false, 12, true] fills language, close_on_play,
// check_updates, jobs and rate_unlock in that order.
constexpr std::array<std::string_view, 5> ui_prefs_fields{"language", "close_on_play",
                                                          "check_updates", "jobs", "rate_unlock"};

// A path field: a string or null, absent meaning null.
Status read_path_field(const json::Record& record, std::string_view field,
                       std::optional<std::string>& out) {
  const json::Value* value = record.find(field);
  // Absent is success with out untouched, which is how the defaults set in the Config and UiPrefs
  // member initialisers survive a partial file.
  if (value == nullptr) return {};
  auto text = json::as_optional_string(*value);
  if (!text) return fail(std::move(text.error()));
  out = std::move(*text);
  return {};
}

// Unlike a path field, a null is refused here: the target has no empty state, and its default
// applies when the key is left out.
Status read_text_field(const json::Record& record, std::string_view field, std::string& out) {
  const json::Value* value = record.find(field);
  if (value == nullptr) return {};
  auto text = json::as_string(*value);
  if (!text) return fail(std::move(text.error()));
  out = std::move(*text);
  return {};
}

// A JSON true or false is required; the string "yes" is an error, with no conversion attempted.
Status read_bool_field(const json::Record& record, std::string_view field, bool& out) {
  const json::Value* value = record.find(field);
  if (value == nullptr) return {};
  auto flag = json::as_bool(*value);
  if (!flag) return fail(std::move(flag.error()));
  out = *flag;
  return {};
}

// Accepts 0 to 4294967295. 4294967296, -1 and 2.5 are refused by as_unsigned, so the narrowing
// cast below cannot change the value.
Status read_u32_field(const json::Record& record, std::string_view field, std::uint32_t& out) {
  const json::Value* value = record.find(field);
  if (value == nullptr) return {};
  auto number = json::as_unsigned(*value, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!number) return fail(std::move(number.error()));
  out = static_cast<std::uint32_t>(*number);
  return {};
}

// Whole-file read that tells a missing file apart from other failures.
std::expected<std::string, std::error_code> read_whole(const fs::path& path) {
  auto file = os::ReadFile::open(path);
  if (!file) return std::unexpected(file.error());
  std::string out;
  std::string chunk(64 * 1024, '\0');
  // Reads until a call returns 0 bytes instead of asking for the size first. The offset advances
  // by the count actually read, so short reads are fine: 100 KiB could arrive as 64, then 36, then
  // 0. An error midway discards what was gathered.
  for (std::uint64_t offset = 0;;) {
    auto n = file->read_at(offset,
                           std::span(reinterpret_cast<std::uint8_t*>(chunk.data()), chunk.size()));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(chunk.data(), *n);
    offset += *n;
  }
}

// Compares with the portable condition, not a raw number, so the differing system codes of POSIX
// and Windows for a missing file both match.
bool is_not_found(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

// The error-code overload keeps a failed status query from throwing; it then counts as not
// existing.
bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

// The first free "launcher.json.bad-<seconds>[-<n>]"; the clock is read afresh for every try.
fs::path backup_name(const fs::path& data_dir, const std::function<std::string()>& timestamp) {
  fs::path candidate = data_dir / fmt::format("{}.bad-{}", config_file_name, timestamp());
  // Taken names must be passed over because a rename on POSIX replaces an existing file. With the
  // clock at 1700000000 the tries are bad-1700000000, then bad-1700000000-1, then
  // bad-1700000000-2.
  for (unsigned n = 1; exists_following_links(candidate); ++n) {
    candidate = data_dir / fmt::format("{}.bad-{}-{}", config_file_name, timestamp(), n);
  }
  return candidate;
}

// Shared by load_config's two failure paths, reading and parsing. It returns nothing because
// loading goes on with the defaults whether or not the rename works. A rename within one folder
// also moves a folder that sits under the file's name.
void move_aside(const fs::path& data_dir, const fs::path& file, const std::string& why,
                const LoadConfigHooks& hooks) {
  const fs::path backup = backup_name(data_dir, hooks.timestamp);
  std::error_code ec;
  fs::rename(file, backup, ec);
  // When the rename fails the damaged file stays in place, and the line carries both reasons. A
  // later save_config still refuses to overwrite it as long as it cannot be read or parsed.
  if (ec) {
    hooks.report(fmt::format("{} could not be read ({}); could not preserve it ({})",
                             path_text(file), why, io_error_text(ec)));
  } else {
    hooks.report(fmt::format("{} could not be read ({}); kept as {}", path_text(file), why,
                             path_text(backup)));
  }
}

// An unset path becomes an explicit null instead of a left-out key, and read_path_field turns that
// null back into an unset path.
json::Writer optional_text(const std::optional<std::string>& text) {
  return text ? json::Writer(*text) : json::Writer(nullptr);
}

}  // namespace

// A new preference has to be added here, in the enum, in ui_prefs_fields, in parse_ui_prefs and in
// ui_prefs_to_json; nothing ties these lists together at compile time.
std::optional<UiPrefsField> ui_prefs_field(std::string_view key) {
  if (key == "language") return UiPrefsField::Language;
  if (key == "close_on_play") return UiPrefsField::CloseOnPlay;
  if (key == "check_updates") return UiPrefsField::CheckUpdates;
  if (key == "jobs") return UiPrefsField::Jobs;
  if (key == "rate_unlock") return UiPrefsField::RateUnlock;
  return std::nullopt;
}

// Both names end up verbatim in messages the player can see, such as "invalid type: null, expected
// struct UiPrefs".
std::string_view config_type_name() { return "struct Config"; }
std::string_view ui_prefs_type_name() { return "struct UiPrefs"; }

Result<UiPrefs> parse_ui_prefs(const json::Value& value) {
  auto record = json::Record::read(value, ui_prefs_fields, ui_prefs_type_name());
  if (!record) return fail(std::move(record.error()));
  UiPrefs prefs;
  // Fields are read in key order, so the error is the first one in the record's order.
  Status status = read_text_field(*record, "language", prefs.language);
  // Each step runs only while the status is still good, so a later field cannot overwrite the
  // first error.
  if (status) status = read_bool_field(*record, "close_on_play", prefs.close_on_play);
  if (status) status = read_bool_field(*record, "check_updates", prefs.check_updates);
  if (status) status = read_u32_field(*record, "jobs", prefs.jobs);
  if (status) status = read_bool_field(*record, "rate_unlock", prefs.rate_unlock);
  if (!status) return fail(std::move(status.error()));
  return prefs;
}

// load_config and save_config both judge a file by this function, so a file that loads is also one
// that saving may replace.
Result<Config> parse_config(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document) return fail(std::move(document.error()));
  auto record = json::Record::read(*document, config_fields, config_type_name());
  if (!record) return fail(std::move(record.error()));
  Config config;
  Status status = read_path_field(*record, "nup", config.nup);
  if (status) status = read_path_field(*record, "update_nup", config.update_nup);
  if (status) status = read_path_field(*record, "dlc_nup", config.dlc_nup);
  if (status) status = read_path_field(*record, "output", config.output);
  if (!status) return fail(std::move(status.error()));
  // A missing "ui" keeps the default preferences, but "ui": null reaches parse_ui_prefs and is
  // refused.
  if (const json::Value* ui = record->find("ui")) {
    auto prefs = parse_ui_prefs(*ui);
    if (!prefs) return fail(std::move(prefs.error()));
    config.ui = std::move(*prefs);
  }
  return config;
}

// The order of these assignments is the key order of the output, both in the saved file and in the
// answer to the pages.
json::Writer ui_prefs_to_json(const UiPrefs& prefs) {
  json::Writer out = json::Writer::object();
  out["language"] = prefs.language;
  out["close_on_play"] = prefs.close_on_play;
  out["check_updates"] = prefs.check_updates;
  out["jobs"] = prefs.jobs;
  out["rate_unlock"] = prefs.rate_unlock;
  return out;
}

void serialize_ui_entry(json::Writer& object, const UiPrefs& prefs) {
  object["ui"] = ui_prefs_to_json(prefs);
}

std::string config_to_json_text(const Config& config) {
  json::Writer out = json::Writer::object();
  out["nup"] = optional_text(config.nup);
  out["update_nup"] = optional_text(config.update_nup);
  out["dlc_nup"] = optional_text(config.dlc_nup);
  out["output"] = optional_text(config.output);
  serialize_ui_entry(out, config.ui);
  // A path handed over from the command line may hold bytes that are not UTF-8; they are written
  // as U+FFFD rather than failing the save.
  return out.dump(2, ' ', false, json::Writer::error_handler_t::replace);
}

Config load_config(const fs::path& data_dir) { return load_config(data_dir, LoadConfigHooks{}); }

Config load_config(const fs::path& data_dir, const LoadConfigHooks& given) {
  // Works on a copy so that each empty hook can be filled separately; a caller may replace the
  // clock alone and keep the default report.
  LoadConfigHooks hooks = given;
  if (!hooks.timestamp) hooks.timestamp = [] { return unix_timestamp(); };
  if (!hooks.report) {
    hooks.report = [](std::string_view line) {
      // A string_view need not end in a zero byte, so the length is passed explicitly.
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
  }

  const fs::path file = data_dir / config_file_name;
  auto bytes = read_whole(file);
  if (!bytes) {
    // A first start has no file yet; this is the one failure that is neither reported nor moved
    // aside.
    if (is_not_found(bytes.error())) return Config{};
    move_aside(data_dir, file, io_error_text(bytes.error()), hooks);
    return Config{};
  }
  auto config = parse_config(*bytes);
  if (!config) {
    move_aside(data_dir, file, config.error(), hooks);
    return Config{};
  }
  return std::move(*config);
}

Status save_config(const fs::path& data_dir, const Config& config) {
  // The empty path is the current folder, which exists; creating it would be refused.
  if (!data_dir.empty()) {
    std::error_code ec;
    // Missing parents are created too, and a folder that already exists is no error.
    fs::create_directories(data_dir, ec);
    if (ec) return fail(io_error_text(ec));
  }

  const fs::path file = data_dir / config_file_name;
  auto present = read_whole(file);
  if (!present) {
    // A file that exists but cannot be read may still hold the player's settings, so the save
    // stops here instead of replacing it.
    if (!is_not_found(present.error())) return fail(io_error_text(present.error()));
  } else if (!parse_config(*present)) {
    // Whatever the player has there is theirs until they repair or remove it.
    return fail(fmt::format("{} is invalid; preserve or repair it before saving", path_text(file)));
  }

  // Nothing is merged from the present file: keys unknown to Config are gone after a save.
  return write_file_atomic(file, config_to_json_text(config));
}

}  // namespace lrk
