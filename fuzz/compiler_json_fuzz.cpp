// sorel-compiler.json: the build record, and the package identities compared against it.
#include "lrk/fuzzing/input.hpp"
#include "lrk/game/game_folder.hpp"
#include "lrk/game/readiness.hpp"

// Parses the input as a build record, then compares one fixed identity with the record, its
// members and their members, so that the comparison also meets values of whatever shape the input
// puts there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lrk;
  const auto record = parse_compiler_json(fuzzing::as_text(data, size));
  if (!record) return 0;
  const nup::NupIdentity identity{std::string(64, 'a'), std::string(64, 'b'), 4096};
  (void)nup_identity_matches(*record, identity);
  for (const auto& member : record->members) {
    (void)nup_identity_matches(member.value, identity);
    for (const auto& inner : member.value.members) (void)nup_identity_matches(inner.value, identity);
  }
  return 0;
}
