// The user's locale on POSIX: the locale variables of this process's environment.
#include "lrk/os/user_locale.hpp"

#include "lrk/os/environment.hpp"

namespace lrk::os {

std::optional<std::string> user_locale_name() {
  return locale_name_from_env([](std::string_view name) { return get_env(name); });
}

}  // namespace lrk::os
