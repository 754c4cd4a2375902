// The command table: each row takes its arguments from the call and runs its body.
#include "lrk/shell/dispatch.hpp"

#include <algorithm>
#include <functional>

#include "lrk/shell/commands.hpp"
#include "lrk/shell/state.hpp"

namespace lrk::shell {

namespace {

// The answer of commands that succeed without a value; it is JSON text, like every other answer.
constexpr std::string_view json_null = "null";

// Turns plain text into a JSON string with quotes and escapes, so a line feed in a log becomes \n.
// Bytes that are not UTF-8 are replaced, so the dump does not throw on them.
std::string json_text(std::string_view text) {
  return json::Writer(std::string(text))
      .dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

Result<std::string> null_unless_failed(const Status& status) {
  if (!status) return fail(status.error());
  return std::string(json_null);
}

// Takes one argument or hands its error on.
#define LRK_TAKE(name, reader) \
  auto name = (reader);        \
  if (!name) return fail(std::move(name.error()))

// Holds references only, so it must not outlive the call of the body it is made for. For a
// background command, app points to the App without owning it; a body that hands app on to a
// thread of its own, as start_prepare and play do, therefore has to stay out of
// background_commands.
struct Context {
  const std::shared_ptr<App>& app;
  const std::shared_ptr<Host>& host;
  const window::Call& call;
};

using Body = std::function<Result<std::string>(const Context&)>;

struct Command {
  std::string_view name;
  Body body;
};

// The table is built on the first call and never changed afterwards. Background tasks rely on
// this: they keep a reference to a row's body after dispatch_command has returned.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      {"get_state", [](const Context& c) { return serialize_launcher_state(get_state(*c.app)); }},
      {"set_ui",
       [](const Context& c) -> Result<std::string> {
         // The first star opens the result, the second reaches the JSON value it refers to.
         LRK_TAKE(patch, c.call.value("patch"));
         return serialize_launcher_state(set_ui(*c.app, **patch));
       }},
      {"set_game",
       [](const Context& c) -> Result<std::string> {
         // Each LRK_TAKE may return from the body, so set_game runs only once all four arguments
         // have been read. With both nup and output unusable, the error is the one for nup.
         LRK_TAKE(nup, c.call.text("nup"));
         LRK_TAKE(update, c.call.optional_text("update"));
         LRK_TAKE(dlc, c.call.optional_text("dlc"));
         LRK_TAKE(output, c.call.text("output"));
         return serialize_launcher_state(set_game(*c.app, std::move(*nup), std::move(*update),
                                                  std::move(*dlc), std::move(*output)));
       }},
      {"get_settings",
       [](const Context& c) -> Result<std::string> { return get_settings(*c.app); }},
      {"set_setting",
       [](const Context& c) -> Result<std::string> {
         LRK_TAKE(key, c.call.text("key"));
         LRK_TAKE(value, c.call.text("value"));
         return set_setting(*c.app, *key, *value);
       }},
      {"reset_settings",
       [](const Context& c) -> Result<std::string> {
         LRK_TAKE(keys, c.call.text_list("keys"));
         return reset_settings(*c.app, *keys);
       }},
      {"start_prepare",
       [](const Context& c) { return null_unless_failed(start_prepare(c.app, c.host)); }},
      {"cancel_prepare",
       [](const Context& c) -> Result<std::string> {
         // There is nothing to report here: the page gets null whether or not a build was running.
         cancel_prepare(*c.app);
         return std::string(json_null);
       }},
      {"play", [](const Context& c) { return null_unless_failed(play(c.app, c.host)); }},
      {"open_folder",
       [](const Context& c) -> Result<std::string> {
         LRK_TAKE(kind, c.call.text("kind"));
         return null_unless_failed(open_folder(*c.app, *kind));
       }},
      {"log_tail",
       [](const Context& c) -> Result<std::string> {
         LRK_TAKE(kind, c.call.text("kind"));
         return json_text(log_tail(*c.app, *kind));
       }},
      {"licenses",
       [](const Context& c) -> Result<std::string> { return json_text(licenses(*c.app)); }},
      {"disk_info",
       [](const Context& c) -> Result<std::string> {
         LRK_TAKE(path, c.call.text("path"));
         return disk_info(*path);
       }},
      {"list_pads", [](const Context& c) -> Result<std::string> { return list_pads(*c.app); }},
      {"pad_state",
       [](const Context& c) -> Result<std::string> {
         LRK_TAKE(id, c.call.u32("id"));
         return pad_state(*c.app, *id);
       }},
      {"pad_rumble",
       [](const Context& c) -> Result<std::string> {
         LRK_TAKE(id, c.call.u32("id"));
         LRK_TAKE(low, c.call.f32("low"));
         LRK_TAKE(high, c.call.f32("high"));
         LRK_TAKE(ms, c.call.u32("ms"));
         // The two words are already valid JSON, so they go out without passing through a writer.
         return std::string(pad_rumble(*c.app, *id, *low, *high, *ms) ? "true" : "false");
       }},
      {"system_info", [](const Context&) -> Result<std::string> { return system_info(); }},
      {"find_nups", [](const Context& c) { return find_nups(*c.app); }},
      {"inspect_nup",
       [](const Context& c) -> Result<std::string> {
         LRK_TAKE(path, c.call.text("path"));
         LRK_TAKE(update, c.call.optional_text("update"));
         return inspect_nup(*path, *update);
       }},
      {"check_updates", [](const Context& c) { return check_updates(*c.app); }},
      {"install_update",
       [](const Context& c) { return null_unless_failed(install_update(*c.app, *c.host)); }},
  };
  return table;
}

#undef LRK_TAKE

}  // namespace

bool dispatch_command(const std::shared_ptr<App>& app, const std::shared_ptr<Host>& host,
                      window::Call& call) {
  const auto& table = command_table();
  const auto command = std::find_if(table.begin(), table.end(),
                                    [&](const Command& c) { return c.name == call.name(); });
  // Nothing has been taken from the call yet, so the caller can still answer it.
  if (command == table.end()) return false;

  const bool background = std::find(background_commands.begin(), background_commands.end(),
                                    command->name) != background_commands.end();
  if (!background) {
    // The body runs to its end on this thread, and its value or error text becomes the answer.
    call.answer(command->body(Context{app, host, call}));
    return true;
  }

  // The task keeps the App by reference only: the App's pool, which runs it, is the first part
  // of the App to go and waits for its tasks.
  auto moved = std::make_shared<window::Call>(std::move(call));
  App& state = *app;
  const Body& body = command->body;
  auto submitted = app->tasks.submit([&state, host, moved, &body] {
    // A shared pointer built on an empty owner points to the App but counts no share, so neither
    // it nor its copies can keep the App alive or end it. The bodies still get the type they
    // expect.
    const std::shared_ptr<App> unowned(std::shared_ptr<App>(), &state);
    // A lock broken by another thread ends this task with its failure text.
    auto outcome = run_guarded(moved->name(), [&] { return body(Context{unowned, host, *moved}); });
    // There are two layers of failure: outcome itself fails when the guard stopped the body, while
    // an error the body returned, such as a missing argument, sits inside a good outcome and is
    // passed on as it is.
    moved->answer(outcome ? std::move(*outcome) : Result<std::string>(fail(outcome.error())));
  });
  // A task that was not accepted will not answer, so the call is rejected here. The command name
  // was known all the same, hence true.
  if (!submitted) moved->reject(submitted.error());
  return true;
}

}  // namespace lrk::shell
