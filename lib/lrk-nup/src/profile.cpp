// Reading the game profile with the strict JSON reader.
#include "lrk/nup/profile.hpp"

#include <fmt/format.h>

#include <array>

#include "lrk/base/guarded.hpp"
#include "lrk/base/json.hpp"

namespace lrk::nup {
namespace {

// Handed to the record reader as the profile's fields. Six of them are fetched with require below;
// module_sizes is looked up with find and may be absent.
constexpr std::array<std::string_view, 7> profile_fields = {
    "title",   "title_id",    "ncm_version", "npdm_sha256", "romfs_inventory",
    "modules", "module_sizes"};
constexpr std::array<std::string_view, 3> inventory_fields = {"algorithm", "files", "sha256"};

// Evaluates the expression once; on failure the enclosing function returns its error, otherwise
// `target` is declared with the moved value. It expands to several statements, so it cannot be the
// unbraced body of an if, and each target name must be new in its scope.
#define LRK_TRY(target, expression)                                      \
  auto target##_result = (expression);                                   \
  if (!target##_result) return fail(std::move(target##_result.error())); \
  auto target = std::move(*target##_result)

[[nodiscard]] Result<std::string> required_string(const json::Record& record,
                                                  std::string_view field) {
  LRK_TRY(value, record.require(field));
  return json::as_string(*value);
}

// The first field that fails decides the error, in the order algorithm, files, sha256.
[[nodiscard]] Result<Inventory> read_inventory(const json::Value& value) {
  LRK_TRY(record, json::Record::read(value, inventory_fields, "struct Inventory"));
  Inventory inventory;
  LRK_TRY(algorithm, required_string(record, "algorithm"));
  inventory.algorithm = std::move(algorithm);
  LRK_TRY(files_value, record.require("files"));
  LRK_TRY(files, json::as_unsigned(*files_value, UINT64_MAX, "u64"));
  inventory.files = files;
  LRK_TRY(sha256, required_string(record, "sha256"));
  inventory.sha256 = std::move(sha256);
  return inventory;
}

// Goes through the object's members itself instead of using a Record, because module names are
// data and not a fixed list of fields.
[[nodiscard]] Result<std::map<std::string, std::string>> read_modules(const json::Value& value) {
  if (value.kind != json::Kind::Object) return fail(json::invalid_type(value, "a map"));
  std::map<std::string, std::string> modules;
  for (const json::Member& member : value.members) {
    LRK_TRY(digest, json::as_string(member.value));
    // A name given twice keeps its later digest.
    modules.insert_or_assign(member.key, std::move(digest));
  }
  return modules;
}

[[nodiscard]] Result<std::map<std::string, std::uint64_t>> read_module_sizes(
    const json::Value& value) {
  if (value.kind != json::Kind::Object) return fail(json::invalid_type(value, "a map"));
  std::map<std::string, std::uint64_t> sizes;
  for (const json::Member& member : value.members) {
    LRK_TRY(size, json::as_unsigned(member.value, UINT64_MAX, "u64"));
    // As with the digests, a repeated name ends up with its last size.
    sizes.insert_or_assign(member.key, size);
  }
  return sizes;
}

}  // namespace

// Fields are read one after another and the first failure is returned, so a caller gets either a
// complete profile or one error, never a half-filled profile.
Result<GameProfile> parse_profile(std::string_view text) {
  LRK_TRY(document, json::parse(text));
  // The profile is an object; unlike its inventory it has no array form.
  if (document.kind != json::Kind::Object) {
    return fail(json::invalid_type(document, "struct GameProfile"));
  }
  LRK_TRY(record, json::Record::read(document, profile_fields, "struct GameProfile"));
  GameProfile profile;
  LRK_TRY(title, required_string(record, "title"));
  profile.title = std::move(title);
  LRK_TRY(title_id, required_string(record, "title_id"));
  profile.title_id = std::move(title_id);
  LRK_TRY(version_value, record.require("ncm_version"));
  LRK_TRY(version, json::as_unsigned(*version_value, UINT32_MAX, "u32"));
  // The UINT32_MAX limit given to as_unsigned is what keeps this narrowing from losing bits.
  profile.ncm_version = static_cast<std::uint32_t>(version);
  LRK_TRY(npdm, required_string(record, "npdm_sha256"));
  profile.npdm_sha256 = std::move(npdm);
  LRK_TRY(inventory_value, record.require("romfs_inventory"));
  LRK_TRY(inventory, read_inventory(*inventory_value));
  profile.romfs_inventory = std::move(inventory);
  LRK_TRY(modules_value, record.require("modules"));
  LRK_TRY(modules, read_modules(*modules_value));
  profile.modules = std::move(modules);
  // Without this field the map stays empty, and verification then checks modules with no size
  // limit from the profile.
  if (const json::Value* sizes_value = record.find("module_sizes")) {
    LRK_TRY(sizes, read_module_sizes(*sizes_value));
    profile.module_sizes = std::move(sizes);
  }
  return profile;
}

// Takes no outside input, so a parse failure means the program itself is wrong. It is therefore
// thrown as a broken invariant instead of being returned to the caller.
GameProfile load_profile() {
  auto profile = parse_profile(builtin_profile_text());
  if (!profile) {
    throw BrokenInvariant(
        fmt::format("the built-in game profile is not valid JSON: {}", profile.error()));
  }
  return std::move(*profile);
}

}  // namespace lrk::nup

#undef LRK_TRY
