// The release list from the release API, and the choice of the release to offer.
#include "lrk/fuzzing/input.hpp"
#include "lrk/update/install.hpp"
#include "lrk/update/release_choice.hpp"
#include "lrk/update/release_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lrk::update;
  auto releases = parse_release_list(lrk::fuzzing::as_text(data, size));
  if (!releases) return 0;
  (void)choose_release(*releases);
  for (const Release& release : *releases) {
    (void)tag_version(release.tag_name);
    (void)find_package_asset(release.assets, release.tag_name);
  }
  return 0;
}
