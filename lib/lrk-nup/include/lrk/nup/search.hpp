// The search for NUP package files on this machine, offered to the player so that the game file
// need not be picked by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lrk::nup {

// Where a search looks after the folders its caller gives.
struct SearchPlaces {
  // The user's home folder; its Downloads, Desktop, Documents, Games and Giochi folders are
  // searched when it is set.
  std::optional<std::filesystem::path> home;
  // The roots of the machine's volumes, searched last, in this order.
  std::vector<std::filesystem::path> volumes;
};

// This machine's places: the home folder from the environment and the volume roots that answer.
SearchPlaces system_search_places();

// Paths (as text, invalid sequences replaced by U+FFFD) of the files whose name ends in ".nup",
// in any ASCII case, under the given roots and then the places: at most 3 folder levels below a
// root, about 20000 folder entries looked at in all, and no further root once more than 19 files
// are found. Hidden names ("." or "$" first), node_modules and windows folders and links are
// passed over. Sorted by bytes, each path once. Opens no file; folders that cannot be read
// yield nothing, so it cannot fail. Runs on the calling thread; it may take a while on a slow
// disk.
std::vector<std::string> find_nup_files(std::span<const std::filesystem::path> roots,
                                        const SearchPlaces& places);

// The same with system_search_places().
std::vector<std::string> find_nup_files(std::span<const std::filesystem::path> roots);

// The recursive step: lists `folder` at `depth` below its root (a root is depth 0), adds every
// entry to `counter` and every package file found to `results`.
void scan_for_nups(const std::filesystem::path& folder, unsigned depth,
                   std::vector<std::string>& results, std::uint64_t& counter);

}  // namespace lrk::nup
