// Which published release the launcher would update to, and the update check the pages ask for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lrk/base/result.hpp"
#include "lrk/base/semver.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/update/release_client.hpp"
#include "lrk/update/release_list.hpp"

namespace lrk::update {

// "Larkspur-<tag>-<platform>.zip": the release package of a tag, the tag kept as given.
std::string package_asset_name(std::string_view tag);
// The package's single top folder: the asset name without ".zip".
std::string package_top_folder(std::string_view tag);

// The version a tag stands for: every leading lower-case "v" removed, the rest exactly one
// semantic version. The error is the version parser's text.
[[nodiscard]] Result<SemVer> tag_version(std::string_view tag);

struct ReleaseChoice {
  // Points into the list given to choose_release; valid while that list lives.
  const Release* release = nullptr;
  SemVer version;
};

// The highest version among the releases that are no draft, carry their package asset (exact
// name) and have a tag that reads as a version; of equal versions the later one in the list.
// None when no release qualifies.
std::optional<ReleaseChoice> choose_release(std::span<const Release> releases);

// The answer of the update check.
struct UpdateStatus {
  std::string current{release_version};
  // The chosen release's tag as the list gives it; none when no release qualifies.
  std::optional<std::string> latest;
  // The chosen release's version is above the launcher's.
  bool available = false;
  // LRK_UPDATE_ERROR when it is set to valid UTF-8 (an empty value counts); the update applier
  // leaves its failure there for the launcher it starts again.
  std::optional<std::string> previous_error;

  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// {"current":…,"latest":…,"available":…,"previous_error":…}, compact, nulls written.
std::string write_update_status(const UpdateStatus& status);

// Builds a client, reads the list, chooses and compares with the launcher's version; the errors
// are those of release_client and fetch_releases. Blocks on the network (and on gh).
[[nodiscard]] Result<UpdateStatus> check_for_update(
    const ReleaseSettings& settings = default_release_settings(),
    const os::EnvLookup& env = os::process_env());

}  // namespace lrk::update
