// The readiness check before a game start and the build summary for the pages.
#include "lrk/game/readiness.hpp"

#include <chrono>
#include <cstdint>
#include <limits>

#include "lrk/base/text.hpp"
#include "lrk/game/game_folder.hpp"
#include "lrk/nup/container.hpp"
#include "lrk/os/file.hpp"

namespace lrk {

namespace fs = std::filesystem;

namespace {

// A member of an object, the last one when the key is repeated (as a JSON map keeps it); none
// when the value is not an object or has no such key.
const json::Value* member(const json::Value& object, std::string_view key) {
  // Lets callers pass a nested value of unknown kind without checking it first.
  if (object.kind != json::Kind::Object) return nullptr;
  const json::Value* found = nullptr;
  for (const json::Member& m : object.members) {
    // The loop runs on past a match, so a "status" of "running" followed by one of "complete"
    // yields "complete".
    if (m.key == key) found = &m.value;
  }
  return found;
}

// A value of another kind counts as absent, so a null "update_nup" in the record means that there
// is no update package.
const json::Value* string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value != nullptr && value->kind == json::Kind::String ? value : nullptr;
}

// Lives as long as the program, so member_or_null can return a reference to it.
const json::Value null_value{};

// The result points into the object or at null_value, so the object must outlive it. A missing
// identity becomes a value that nup_identity_matches refuses, and is therefore reported as a
// changed file.
const json::Value& member_or_null(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value != nullptr ? *value : null_value;
}

// The record says "complete", exactly.
bool says_complete(const json::Value& record) {
  const json::Value* status = string_member(record, "status");
  return status != nullptr && status->text == "complete";
}

// None when the time cannot be read or lies before the clock's epoch, so the text never carries a
// minus sign.
std::optional<std::string> unix_seconds_of_change(const fs::path& path) {
  const auto changed = os::modification_time(path);
  if (!changed) return std::nullopt;
  const std::chrono::seconds since_epoch = changed->time_since_epoch();
  if (since_epoch < since_epoch.zero()) return std::nullopt;
  return std::to_string(since_epoch.count());
}

// An absent text becomes a JSON null, which keeps the key in the object for the pages.
json::Writer optional_text(const std::optional<std::string>& text) {
  return text ? json::Writer(lossy_utf8(*text)) : json::Writer(nullptr);
}

}  // namespace

std::string_view build_status_text(BuildStatus status) {
  switch (status) {
    case BuildStatus::None:
      return "none";
    case BuildStatus::Incomplete:
      return "incomplete";
    case BuildStatus::Complete:
      return "complete";
  }
  return "none";
}

json::Writer game_state_to_json(const GameState& state) {
  json::Writer out = json::Writer::object();
  out["nup"] = optional_text(state.nup);
  out["update_nup"] = optional_text(state.update_nup);
  out["dlc_nup"] = optional_text(state.dlc_nup);
  out["output"] = lossy_utf8(state.output);
  out["status"] = build_status_text(state.status);
  out["built_at"] = optional_text(state.built_at);
  out["nup_present"] = state.nup_present;
  return out;
}

// A missing or mistyped part gives false and not an error, so an incomplete identity is treated
// like that of a different package.
bool nup_identity_matches(const json::Value& stored, const nup::NupIdentity& identity) {
  const json::Value* header = string_member(stored, "header");
  const json::Value* toc = string_member(stored, "toc");
  const json::Value* size = member(stored, "size");
  if (header == nullptr || toc == nullptr || size == nullptr) return false;
  if (header->text != identity.header || toc->text != identity.toc) return false;
  // The limit is the full 64-bit range; a stored size of -1 yields no number and so no match.
  auto stored_size = json::as_unsigned(*size, std::numeric_limits<std::uint64_t>::max(), "u64");
  return stored_size && *stored_size == identity.size;
}

// The order decides which message the player gets when several things are wrong, and puts the
// record and the executable before the slower work of opening packages.
std::expected<void, LaunchError> check_game_ready(const Config& config, const Paths& paths) {
  const fs::path folder = game_dir(config, paths);
  const std::optional<json::Value> record = read_compiler_json(folder);
  if (!record) return std::unexpected(game_not_built());
  if (!says_complete(*record)) return std::unexpected(game_build_incomplete());
  // A record that says "complete" is not enough: with the executable gone, the player is sent back
  // to continue the build.
  if (!is_file(game_exe_path(folder))) return std::unexpected(game_build_incomplete());

  const json::Value* base_path = string_member(*record, "nup");
  if (base_path == nullptr) return std::unexpected(game_file_not_recorded());
  // Needed by both package checks, because the update's identity is nested in the base's under
  // "update".
  const json::Value& stored = member_or_null(*record, "nup_identity");

  // The packages the build was made from, wherever Config points now.
  {
    // The scope ends the base package's lifetime before the update is opened, so the two are not
    // held together.
    auto base = nup::open_nup(path_from_text(base_path->text));
    if (!base) return std::unexpected(game_file_unreadable(base_path->text, base.error()));
    if (!nup_identity_matches(stored, nup::nup_identity(*base))) {
      return std::unexpected(game_file_changed());
    }
  }
  // Decided by the record alone: an update named only in Config is not looked at.
  if (const json::Value* update_path = string_member(*record, "update_nup")) {
    auto update = nup::open_nup(path_from_text(update_path->text));
    if (!update) return std::unexpected(update_file_unreadable(update_path->text, update.error()));
    if (!nup_identity_matches(member_or_null(stored, "update"), nup::nup_identity(*update))) {
      return std::unexpected(update_file_changed());
    }
  }
  return {};
}

// Opens no package, so Complete here does not promise that check_game_ready will succeed: a
// package may have moved or changed since.
GameState game_status(const Config& config, const Paths& paths) {
  const fs::path folder = game_dir(config, paths);
  const fs::path exe = game_exe_path(folder);
  GameState state;
  state.nup = config.nup;
  state.update_nup = config.update_nup;
  state.dlc_nup = config.dlc_nup;
  state.output = lossy_utf8(folder.string());

  if (const std::optional<json::Value> record = read_compiler_json(folder)) {
    // Without a text status the result stays None. With one, "complete" plus an existing
    // executable gives Complete, and other combinations give Incomplete.
    if (string_member(*record, "status") != nullptr) {
      state.status =
          says_complete(*record) && is_file(exe) ? BuildStatus::Complete : BuildStatus::Incomplete;
    }
  }
  // Taken from the executable whatever the status, so an incomplete build can have a time too.
  state.built_at = unix_seconds_of_change(exe);
  // Looks at the package that Config names, which may differ from the one in the build record.
  state.nup_present = config.nup && is_file(path_from_text(*config.nup));
  return state;
}

}  // namespace lrk
