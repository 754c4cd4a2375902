// The release list: strict reading of the release and asset records, and the one request that
// fetches them.
#include "lrk/update/release_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "lrk/base/json.hpp"

namespace lrk::update {

namespace {

// Turns the answer to the list request into Release values, or into one error for the caller.
// fetch_releases sends the request with a ListReader that gathers the body in memory, sorts out
// failed exchanges by their status, and hands the text to parse_release_list, which parses it as
// JSON and reads the items through read_release and read_asset. The first value that does not fit
// ends the whole reading, so a caller gets the complete list or none of it. The limit below bounds
// the body held in memory: 2 * 1024 * 1024 = 2097152 bytes.
constexpr std::size_t max_list_bytes = 2 * 1024 * 1024;

constexpr std::array<std::string_view, 3> release_fields{"tag_name", "draft", "assets"};
constexpr std::array<std::string_view, 4> asset_fields{"name", "url", "size", "digest"};

Result<std::string> read_text(const json::Record& record, std::string_view field) {
  auto value = record.require(field);
  if (!value) return fail(std::move(value.error()));
  return json::as_string(**value);
}

Result<Asset> read_asset(const json::Value& value) {
  auto record = json::Record::read(value, asset_fields, "struct Asset");
  if (!record) return fail(std::move(record.error()));
  Asset asset;
  auto name = read_text(*record, "name");
  if (!name) return fail(std::move(name.error()));
  asset.name = std::move(*name);
  auto url = read_text(*record, "url");
  if (!url) return fail(std::move(url.error()));
  asset.url = std::move(*url);
  auto size_value = record->require("size");
  if (!size_value) return fail(std::move(size_value.error()));
  auto size = json::as_unsigned(**size_value, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!size) return fail(std::move(size.error()));
  asset.size = *size;
  // Absent or null in the object form; the array form gives all four values.
  const json::Value* digest = nullptr;
  // The two forms differ in how a left-out digest is treated: require makes it an error, while
  // find yields a null pointer that leaves asset.digest as constructed.
  if (value.kind == json::Kind::Array) {
    auto given = record->require("digest");
    if (!given) return fail(std::move(given.error()));
    digest = *given;
  } else {
    digest = record->find("digest");
  }
  if (digest != nullptr) {
    auto text = json::as_optional_string(*digest);
    if (!text) return fail(std::move(text.error()));
    asset.digest = std::move(*text);
  }
  return asset;
}

Result<Release> read_release(const json::Value& value) {
  auto record = json::Record::read(value, release_fields, "struct Release");
  if (!record) return fail(std::move(record.error()));
  Release release;
  auto tag = read_text(*record, "tag_name");
  if (!tag) return fail(std::move(tag.error()));
  release.tag_name = std::move(*tag);
  auto draft_value = record->require("draft");
  if (!draft_value) return fail(std::move(draft_value.error()));
  auto draft = json::as_bool(**draft_value);
  if (!draft) return fail(std::move(draft.error()));
  release.draft = *draft;
  auto assets = record->require("assets");
  if (!assets) return fail(std::move(assets.error()));
  // The kind is checked before items is used, so an object or a string here is an error and not an
  // empty list of assets.
  if ((*assets)->kind != json::Kind::Array) return fail(json::invalid_type(**assets, "a sequence"));
  release.assets.reserve((*assets)->items.size());
  for (const json::Value& item : (*assets)->items) {
    auto asset = read_asset(item);
    if (!asset) return fail(std::move(asset.error()));
    release.assets.push_back(std::move(*asset));
  }
  return release;
}

// Collects the body up to the limit; an error status ends the exchange before the body.
class ListReader final : public ResponseHandler {
 public:
  bool on_status(int status) override { return status < 400 || status > 599; }
  bool on_body(std::span<const std::uint8_t> bytes) override {
    // m_body never grows past the limit, so the subtraction cannot wrap. With 2097052 bytes held
    // and a piece of 300, room and take are both 100, and the false returned then stops the
    // reading.
    const std::size_t room = max_list_bytes - m_body.size();
    const std::size_t take = std::min(room, bytes.size());
    m_body.append(reinterpret_cast<const char*>(bytes.data()), take);
    // What lies beyond the limit stays unread; a list cut there fails to parse.
    return m_body.size() < max_list_bytes;
  }
  const std::string& body() const { return m_body; }

 private:
  std::string m_body;
};

}  // namespace

Result<std::vector<Release>> parse_release_list(std::string_view body) {
  auto document = json::parse(body);
  if (!document) return fail(std::move(document.error()));
  // An empty array passes and gives an empty vector; a top level of another kind is an error.
  if (document->kind != json::Kind::Array) {
    return fail(json::invalid_type(*document, "a sequence"));
  }
  std::vector<Release> releases;
  releases.reserve(document->items.size());
  for (const json::Value& item : document->items) {
    auto release = read_release(item);
    if (!release) return fail(std::move(release.error()));
    releases.push_back(std::move(*release));
  }
  return releases;
}

Result<std::vector<Release>> fetch_releases(ReleaseClient& client) {
  const std::string url = client.settings().api_base + "/releases?per_page=100";
  ListReader reader;
  const Exchange exchange = client.get(url, {}, client.settings().list_timeout, reader);
  // The status is tested before exchange.error, so an unanswered request or an error status gets
  // one of these fixed texts whatever the transport reported.
  if (exchange.status == 0) {
    return fail("Could not reach GitHub. Check your connection and try again.");
  }
  if (exchange.status == 401 || exchange.status == 404) {
    return fail(
        "GitHub could not access the releases. Check your GitHub credentials and try again.");
  }
  if (exchange.status >= 400 && exchange.status <= 599) {
    return fail(fmt::format("GitHub update check failed ({})", exchange.status));
  }
  // Catches trouble after a good status, such as a transfer that broke off, before a half-read
  // body can reach the parser.
  if (!exchange.error.empty()) return fail(exchange.error);
  auto releases = parse_release_list(reader.body());
  // The parser's detailed message is replaced by a general one.
  if (!releases) return fail("GitHub returned an invalid release list");
  return releases;
}

}  // namespace lrk::update
