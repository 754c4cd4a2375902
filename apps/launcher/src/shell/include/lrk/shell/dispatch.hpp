// The one way from the pages into the launcher: 21 named commands with their arguments.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "lrk/shell/app.hpp"
#include "lrk/window/call.hpp"

namespace lrk::shell {

// The commands whose work runs on the App's task pool; all others answer on the calling (main)
// thread before dispatch_command returns.
inline constexpr std::array<std::string_view, 5> background_commands = {
    "system_info", "find_nups", "inspect_nup", "check_updates", "install_update"};

// False for a name that is none of the 21 (compared whole, case-sensitively), leaving the call
// to the window layer ("Command <name> not found"). Otherwise true: the arguments are taken in
// the command's order, the first that cannot be taken rejecting the call with the window layer's
// text, and the call is answered exactly once, now or from the task pool. Only install_update
// may go unanswered, when the program ends first.
bool dispatch_command(const std::shared_ptr<App>& app, const std::shared_ptr<Host>& host,
                      window::Call& call);

}  // namespace lrk::shell
