// The process environment on Windows: GetEnvironmentVariableW, values held in UTF-16 and given
// out as UTF-8 text or as paths without a conversion.
#include "lrk/os/environment.hpp"

#include "win32.hpp"
// clang-format off
#include <shellapi.h>
// clang-format on

namespace lrk::os {

namespace {

std::optional<std::wstring> get_env_wide(std::string_view name) {
  const std::wstring wide_name = win32::to_wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Zero is both "not set" and "set to an empty value"; the last error tells them apart.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size it needs, with its terminating null
  }
}

}  // namespace

std::optional<std::string> get_env(std::string_view name) {
  auto value = get_env_wide(name);
  if (!value) return std::nullopt;
  return win32::from_wide(*value);
}

std::optional<std::filesystem::path> get_env_path(std::string_view name) {
  auto value = get_env_wide(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  const std::wstring key = win32::to_wide(name);
  if (value) {
    ::SetEnvironmentVariableW(key.c_str(), win32::to_wide(*value).c_str());
  } else {
    ::SetEnvironmentVariableW(key.c_str(), nullptr);
  }
}

std::vector<std::string> program_arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  // A name that is not text must not arrive as another, valid name: its unpaired surrogates are
  // kept, and whoever takes it as a path finds it refused.
  for (int i = 1; i < count; ++i) args.push_back(win32::from_wide_keeping_surrogates(wide[i]));
  ::LocalFree(wide);
  return args;
}

EnvLookup process_env() {
  return [](std::string_view name) { return get_env_path(name); };
}

}  // namespace lrk::os
