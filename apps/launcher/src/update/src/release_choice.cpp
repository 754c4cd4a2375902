// The choice of the release to update to, and the update check.
#include "lrk/update/release_choice.hpp"

#include <fmt/format.h>

#include "lrk/base/json.hpp"
#include "lrk/paths/names.hpp"
#include "unicode_text.hpp"

namespace lrk::update {

// The tag goes in exactly as given, so a leading "v" stays: tag "v1.2.0" yields a middle part of
// "v1.2.0", although tag_version drops that "v" for comparing.
std::string package_top_folder(std::string_view tag) {
  return fmt::format("{}-{}-{}", names::product_name, tag, names::release_platform);
}

std::string package_asset_name(std::string_view tag) { return package_top_folder(tag) + ".zip"; }

// Strips leading lower-case "v"s, so "v1.4.0" and "1.4.0" parse to the same version. Two releases
// can therefore tie, which choose_release settles by list order.
Result<SemVer> tag_version(std::string_view tag) {
  while (tag.starts_with('v')) tag.remove_prefix(1);
  return parse_semver(tag);
}

// The result points into `releases`, so the list must outlive it. Empty when no release is
// published, carries its package and has a tag that parses.
std::optional<ReleaseChoice> choose_release(std::span<const Release> releases) {
  std::optional<ReleaseChoice> best;
  for (const Release& release : releases) {
    if (release.draft) continue;
    const std::string package = package_asset_name(release.tag_name);
    bool has_package = false;
    for (const Asset& asset : release.assets) {
      if (asset.name == package) {
        has_package = true;
        break;
      }
    }
    if (!has_package) continue;
    auto version = tag_version(release.tag_name);
    if (!version) continue;
    // "<=": of equal versions the one later in the list wins.
    if (!best || best->version <= *version) best = ReleaseChoice{&release, std::move(*version)};
  }
  return best;
}

std::string write_update_status(const UpdateStatus& status) {
  json::Writer out = json::Writer::object();
  out["current"] = status.current;
  // An absent value is written as null, so the key is present either way.
  out["latest"] = status.latest ? json::Writer(*status.latest) : json::Writer(nullptr);
  out["available"] = status.available;
  out["previous_error"] =
      status.previous_error ? json::Writer(*status.previous_error) : json::Writer(nullptr);
  return out.dump();
}

Result<UpdateStatus> check_for_update(const ReleaseSettings& settings, const os::EnvLookup& env) {
  std::vector<Release> releases;
  {
    auto client = release_client(settings, env);
    if (!client) return fail(std::move(client.error()));
    auto list = fetch_releases(*client);
    if (!list) return fail(std::move(list.error()));
    // The list is moved out so that the client, and the authorization value it holds, ends with
    // this block, while `choice` below still has releases to point into.
    releases = std::move(*list);
  }
  UpdateStatus status;
  if (const auto choice = choose_release(releases)) {
    status.latest = choice->release->tag_name;
    auto running = parse_semver(release_version);
    // A running version that does not parse gives false here instead of an error; `latest` is
    // still reported.
    status.available = running && choice->version > *running;
  }
  status.previous_error = env_text(env, "LRK_UPDATE_ERROR");
  return status;
}

}  // namespace lrk::update
