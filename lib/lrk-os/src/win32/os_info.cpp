// System facts on Windows: the registry's CurrentBuildNumber, CurrentMajorVersionNumber and
// processor names, GetActiveProcessorCount and GlobalMemoryStatusEx.
#include "lrk/os/os_info.hpp"

#include "win32.hpp"

namespace lrk::os {

namespace {

constexpr const wchar_t* current_version_key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The first call, without a buffer, only asks for the size; the second reads the text. A missing
// value, or one that is not REG_SZ, gives nullopt.
std::optional<std::wstring> registry_text(const wchar_t* key, const wchar_t* name) {
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size is in bytes and counts the terminating null: "22631" reports 12, which makes room for
  // 7 characters, one to spare.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Drops the terminating null and the spare room, so those 7 characters become 5.
  value.resize(::wcsnlen(value.c_str(), value.size()));
  return value;
}

std::optional<std::uint32_t> registry_number(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0;
  DWORD bytes = sizeof value;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string os_display_name() {
  const auto build = registry_text(current_version_key, L"CurrentBuildNumber");
  const auto major = registry_number(current_version_key, L"CurrentMajorVersionNumber");
  // A build number that cannot be read is passed on as empty text, a missing major version as
  // nullopt.
  return "Windows " + windows_version_text(build ? win32::from_wide(*build) : std::string(), major);
}

std::vector<std::string> processor_brands() {
  // One key per logical processor, numbered from 0 in the system's order.
  std::vector<std::string> brands;
  for (unsigned index = 0;; ++index) {
    const std::wstring key =
        L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_wstring(index);
    auto name = registry_text(key.c_str(), L"ProcessorNameString");
    // The first index without a name ends the list, so no readable key at all gives an empty one.
    if (!name) break;
    brands.push_back(win32::from_wide(*name));
  }
  return brands;
}

// Counting across all groups matters beyond 64 logical processors, the most one group holds.
unsigned logical_processor_count() { return ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS); }

std::uint64_t total_physical_memory() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is set first.
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

}  // namespace lrk::os
