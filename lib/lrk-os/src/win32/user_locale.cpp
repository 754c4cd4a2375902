// The user's locale on Windows: the user's preferred user-interface languages, most preferred
// first.
#include "lrk/os/user_locale.hpp"

#include "win32.hpp"

namespace lrk::os {

std::optional<std::string> user_locale_name() {
  ULONG count = 0;
  ULONG size = 0;
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
    return std::nullopt;
  }
  // The list may grow between the two calls when the user changes it; the second call then
  // fails and there is no answer this time.
  std::wstring names(size, L'\0');
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) {
    return std::nullopt;
  }
  names.resize(std::min<std::size_t>(size, names.size()));
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return first_well_formed_language(
      std::u16string_view(reinterpret_cast<const char16_t*>(names.data()), names.size()));
}

}  // namespace lrk::os
