// The name of the user's language and country as the system gives it, for the pages' choice of
// language.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lrk::os {

// Reads one environment variable as text; none when it is not set.
using TextEnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The user's locale name, read afresh on every call; none when the system names none. POSIX:
// locale_name_from_env over this process's environment. Windows: first_well_formed_language over
// the user's preferred user-interface languages (GetUserPreferredUILanguages, MUI_LANGUAGE_NAME).
std::optional<std::string> user_locale_name();

// The locale name that the environment gives the user's messages: the first non-empty value of
// LC_ALL, LC_MESSAGES and LANG, without its ".codeset" and "@modifier" ("it_IT.UTF-8" gives
// "it_IT"), as the bytes the environment holds. None when that value is "C" or "POSIX", or when
// none is set.
std::optional<std::string> locale_name_from_env(const TextEnvLookup& env);

// The first name of a language list as Windows writes it (each name ended by a zero, the list
// by one more) that is well-formed UTF-16 and not empty, as UTF-8; none when no name is.
std::optional<std::string> first_well_formed_language(std::u16string_view names);

}  // namespace lrk::os
