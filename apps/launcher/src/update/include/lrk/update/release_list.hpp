// The project's release list: its records and their strict reading from the release API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/base/result.hpp"
#include "lrk/update/release_client.hpp"

namespace lrk::update {

// One file attached to a release.
struct Asset {
  std::string name;
  // The file's address in the release API; the download fetches it from there.
  std::string url;
  std::uint64_t size = 0;
  // "sha256:<lower-case hex>" as the API publishes it; none when absent or null.
  std::optional<std::string> digest;

  friend bool operator==(const Asset&, const Asset&) = default;
};

// One release of the list.
struct Release {
  std::string tag_name;
  bool draft = false;
  std::vector<Asset> assets;

  friend bool operator==(const Release&, const Release&) = default;
};

// Reads a JSON array of releases. Each record is an object (exact keys; other keys skipped
// whatever they hold; a key given twice refused) or an array of its values in field order;
// "tag_name", "draft", "assets", "name", "url", "size" are required, "digest" is a string or
// null. The error is the JSON reader's text.
[[nodiscard]] Result<std::vector<Release>> parse_release_list(std::string_view body);

// One GET of "<api_base>/releases?per_page=100" within the list time-out, the body read through
// a 2 MiB limit. Errors: "Could not reach GitHub. Check your connection and try again.",
// "GitHub could not access the releases. Check your GitHub credentials and try again." (401,
// 404), "GitHub update check failed (<status>)" (other 400-599), the client's text for a body
// that breaks off, "GitHub returned an invalid release list". Blocks.
[[nodiscard]] Result<std::vector<Release>> fetch_releases(ReleaseClient& client);

}  // namespace lrk::update
