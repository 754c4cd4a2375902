// System facts on POSIX: os-release, /proc/cpuinfo, sysconf(_SC_NPROCESSORS_ONLN), sysinfo(2).
#include "lrk/os/os_info.hpp"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace lrk::os {

namespace {

// The whole file, or none when it cannot be read. Both files read here are small.
std::optional<std::string> read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace

std::string os_display_name() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto text = read_text(path);
    if (!text) continue;
    if (auto name = os_release_pretty_name(*text)) return *name;
    break;  // the first file that exists is the one that counts
  }
  return "Linux";
}

std::vector<std::string> processor_brands() {
  auto text = read_text("/proc/cpuinfo");
  if (!text) return {};
  return cpuinfo_model_names(*text);
}

unsigned logical_processor_count() {
  long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 0U;
}

std::uint64_t total_physical_memory() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace lrk::os
