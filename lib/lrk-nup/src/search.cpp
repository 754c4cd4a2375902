// The NUP file search: a bounded walk of a few likely folders and the volume roots.
#include "lrk/nup/search.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "lrk/base/text.hpp"
#include "lrk/os/folder_search.hpp"

namespace lrk::nup {
namespace {

constexpr unsigned max_depth = 3;
constexpr std::uint64_t max_entries = 20000;
// The search takes no further root once it holds more than this many results.
constexpr std::size_t enough_results = 19;


char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

bool ends_with_ascii_lower(std::string_view text, std::string_view lower) {
  return text.size() >= lower.size() &&
         equals_ascii_lower(text.substr(text.size() - lower.size()), lower);
}

bool is_passed_over(std::string_view name) {
  return name.starts_with('$') || name.starts_with('.') ||
         equals_ascii_lower(name, "node_modules") || equals_ascii_lower(name, "windows");
}

}  // namespace

SearchPlaces system_search_places() {
  SearchPlaces places;
  places.home = os::user_home_folder();
  if (auto volumes = os::volume_roots()) places.volumes = std::move(*volumes);
  return places;
}

void scan_for_nups(const std::filesystem::path& folder, unsigned depth,
                   std::vector<std::string>& results, std::uint64_t& counter) {
  // The entry limit is only tested here, before a folder is opened: a folder already open is
  // listed to its end, so the counter may end well above the limit.
  if (depth > max_depth || counter > max_entries) return;
  auto listing = os::FolderListing::open(folder);
  if (!listing) return;
  for (;;) {
    auto next = listing->next();
    if (!next || !*next) return;
    const os::FolderEntry& entry = **next;
    ++counter;
    const std::string name = path_text(entry.name);
    if (is_passed_over(name)) continue;
    switch (entry.kind) {
      case os::EntryKind::Folder:
        scan_for_nups(folder / entry.name, depth + 1, results, counter);
        break;
      case os::EntryKind::File:
        if (ends_with_ascii_lower(name, ".nup")) {
          results.push_back(path_text(folder / entry.name));
        }
        break;
      case os::EntryKind::Link:  // never followed, whatever it points to
      case os::EntryKind::Other:
        break;
    }
  }
}

std::vector<std::string> find_nup_files(std::span<const std::filesystem::path> roots,
                                        const SearchPlaces& places) {
  std::vector<std::filesystem::path> all(roots.begin(), roots.end());
  if (places.home) {
    for (const char* sub : {"Downloads", "Desktop", "Documents", "Games", "Giochi"}) {
      all.push_back(*places.home / sub);
    }
  }
  all.insert(all.end(), places.volumes.begin(), places.volumes.end());

  std::vector<std::string> results;
  std::uint64_t counter = 0;
  for (const auto& root : all) {
    scan_for_nups(root, 0, results, counter);
    if (results.size() > enough_results || counter > max_entries) break;
  }
  std::sort(results.begin(), results.end());
  results.erase(std::unique(results.begin(), results.end()), results.end());
  return results;
}

std::vector<std::string> find_nup_files(std::span<const std::filesystem::path> roots) {
  return find_nup_files(roots, system_search_places());
}

}  // namespace lrk::nup
