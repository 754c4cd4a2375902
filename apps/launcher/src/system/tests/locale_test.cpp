// The user's locale from what the system holds, and its JSON entry.
#include "lrk/system/locale.hpp"

#include <gtest/gtest.h>

#include <map>

#include "lrk/os/user_locale.hpp"

namespace lrk::system {
namespace {

TEST(Locale, CutsTheNameIntoLanguageAndCountry) {
  struct Case {
    std::string_view name;
    SystemLocale expected;
  };
  const Case cases[] = {
      {"en-US", {"en", "US"}},      {"it-IT", {"it", "IT"}},
      {"zh-Hans-CN", {"zh", "CN"}}, {"sr_Latn_RS", {"sr", "RS"}},
      {"es-419", {"es", ""}},       {"de", {"de", ""}},
      {"EN-us", {"en", "US"}},      {"-US", {"", "US"}},
      {"it_IT", {"it", "IT"}},      {"", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locale_from_name(c.name), c.expected);
  }
}

// What each system holds turns into a locale: the locale variables on POSIX, the user's
// preferred interface languages on Windows. Both rules are plain text work, so each runs on
// every system.
TEST(Locale, PosixTakesTheFirstLocaleVariableThatIsSet) {
  using Env = std::map<std::string, std::string, std::less<>>;
  struct Case {
    const char* name;
    Env env;
    SystemLocale expected;
  };
  const Case cases[] = {
      {"nothing set", {}, {"en", "US"}},
      {"LANG with codeset", {{"LANG", "it_IT.UTF-8"}}, {"it", "IT"}},
      {"modifier", {{"LANG", "de_DE@euro"}}, {"de", "DE"}},
      {"LC_ALL wins",
       {{"LC_ALL", "fr_FR"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "it_IT"}},
       {"fr", "FR"}},
      {"empty LC_ALL passes on",
       {{"LC_ALL", ""}, {"LC_MESSAGES", "pt_BR"}, {"LANG", "it_IT"}},
       {"pt", "BR"}},
      {"C locale", {{"LC_ALL", "C.UTF-8"}, {"LANG", "it_IT"}}, {"en", "US"}},
      {"POSIX locale", {{"LANG", "POSIX"}}, {"en", "US"}},
      {"not UTF-8", {{"LANG", "it\xFF_IT"}}, {"en", "US"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = [&](std::string_view name) -> std::optional<std::string> {
      auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(locale_from_system_name(os::locale_name_from_env(env)), c.expected);
  }
}

TEST(Locale, WindowsTakesTheFirstWellFormedPreferredLanguage) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    std::u16string_view list;  // as GetUserPreferredUILanguages writes it
    SystemLocale expected;
  };
  const Case cases[] = {
      {"first of two", u"it-IT\0en-US\0\0"sv, {"it", "IT"}},
      {"script and region", u"zh-Hans-CN\0\0"sv, {"zh", "CN"}},
      {"unpaired surrogate passed over", u"d\xD800" u"e-DE\0pt-BR\0\0"sv, {"pt", "BR"}},
      {"lone low surrogate passed over", u"\xDC00\0es-419\0\0"sv, {"es", ""}},
      {"surrogate pair kept", u"x\xD83D\xDE00-FR\0\0"sv, {"x\xF0\x9F\x98\x80", "FR"}},
      {"only bad names", u"\xD800\0\0"sv, {"en", "US"}},
      {"empty list", u"\0"sv, {"en", "US"}},
      {"nothing read", u""sv, {"en", "US"}},
      {"final zero missing", u"sv-SE"sv, {"sv", "SE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locale_from_system_name(os::first_well_formed_language(c.list)), c.expected);
  }
}

// This program runs with LC_ALL=it_IT.UTF-8 (see its CMakeLists.txt). Linux reads the variable on
// every call; Wine sets the user's preferred interface languages from it when the program starts,
// which is as near as Wine comes to the user choosing Italian in Windows' settings.
TEST(Locale, ReadsTheUsersLanguageFromTheSystem) {
  EXPECT_EQ(system_locale(), (SystemLocale{"it", "IT"}));
}

TEST(Locale, WritesItsEntryAfterWhatCameBefore) {
  json::Writer state = json::Writer::object();
  state["ui"] = json::Writer::object();
  write_system_locale(state, SystemLocale{"it", "IT"});
  state["gantry"] = nullptr;
  EXPECT_EQ(state.dump(),
            R"({"ui":{},"system_locale":{"language":"it","country":"IT"},"gantry":null})");
}

}  // namespace
}  // namespace lrk::system
