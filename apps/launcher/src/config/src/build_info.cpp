// The release version recorded in a release folder's build-info.json.
#include "lrk/config/build_info.hpp"

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"

namespace lrk {

Result<SemVer> read_compiler_version(const std::filesystem::path& folder) {
  auto text = read_file(folder / "build-info.json");
  if (!text) return fail(std::move(text.error()));
  return parse_compiler_version(*text);
}

Result<SemVer> parse_compiler_version(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return fail("the file does not hold valid UTF-8 text");
  auto document = json::parse(bytes);
  if (!document) return fail(std::move(document.error()));

  const json::Value* version = nullptr;
  if (document->kind == json::Kind::Object) {
    // The reader keeps repeated keys; the last one counts, as for any lenient JSON reader.
    for (const json::Member& member : document->members) {
      if (member.key == "compiler_version") version = &member.value;
    }
  }
  if (version == nullptr || version->kind != json::Kind::String) {
    return fail("Package has no compiler version");
  }
  return parse_semver(version->text);
}

}  // namespace lrk
