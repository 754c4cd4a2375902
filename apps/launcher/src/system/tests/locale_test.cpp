// The user's locale from the environment and its JSON entry.
#include "lrk/system/locale.hpp"

#include <gtest/gtest.h>

#include <map>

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

TEST(Locale, ReadsTheFirstVariableThatIsSet) {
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
    EnvReader env = [&](std::string_view name) -> std::optional<std::string> {
      auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(system_locale(env), c.expected);
  }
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
