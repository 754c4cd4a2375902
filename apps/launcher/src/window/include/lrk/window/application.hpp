// The web-view application: built from an AppContext with managed state, a setup hook, a
// window-event hook and one command dispatcher; it opens window "main", serves the embedded pages
// under its own scheme and carries the page bridge. Every toolkit call runs on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "lrk/base/result.hpp"
#include "lrk/window/app_context.hpp"
#include "lrk/window/app_handle.hpp"
#include "lrk/window/call.hpp"

namespace lrk::window {

// The scheme and origin of the embedded pages.
inline constexpr std::string_view page_scheme = "lrk";
inline constexpr std::string_view page_origin = "lrk://localhost";

enum class WindowEvent {
  CloseRequested,  // the close button (plugin:window|close) or the window manager; cannot be held
  Focused,
  Unfocused,
  Destroyed,
};

using SetupHook = std::function<Status(const AppHandle&)>;
using WindowEventHook = std::function<void(const AppHandle&, std::string_view label, WindowEvent)>;
// Gets every call whose name has no "plugin:" prefix. Returns true when it knows the name (it then
// answers the call, now or later, possibly after moving it elsewhere); false leaves the call
// unanswered, and the window rejects it with "Command <name> not found".
using Dispatcher = std::function<bool(Call&)>;

class Application;

namespace detail {
struct ApplicationCore;
}

class Builder {
 public:
  // Registers the managed state, reachable as AppHandle::state<T>(). One value per type.
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    m_states[std::type_index(typeid(T))] = std::move(state);
    return *this;
  }
  // Runs once on the main thread after window "main" exists and before the event loop; it may
  // block. A failure fails the build.
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);
  Builder& dispatcher(Dispatcher dispatcher);
  // Lets a WebDriver session drive window "main": the session's view replaces the window's own,
  // with the same pages, bridge and policy, and closing it closes the window. Only builds made
  // with automation support honour it; others ignore it.
  Builder& automation(bool enabled);
  // The folder where the web view keeps its own files (cache, storage), created when missing.
  // WebView2 otherwise makes one beside the program, inside the release folder; the GTK view
  // keeps to its own default.
  Builder& web_data_folder(std::filesystem::path folder);

  // Initialises the toolkit (on the calling thread, which becomes the main thread), creates every
  // window of the context marked to be created at start, then runs the setup hook. Fails with the
  // toolkit's text when there is no display, or with the setup hook's failure.
  [[nodiscard]] Result<Application> build(AppContext context);

 private:
  // Both steps are alike on every system: the builder's values and the context go to the
  // application (failing when there is no window "main" to create), and, once the window is
  // there, the setup hook runs.
  [[nodiscard]] Status hand_over(detail::ApplicationCore& core, AppContext context);
  [[nodiscard]] static Result<Application> finish(Application app,
                                                  const detail::ApplicationCore& core);

  std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
  SetupHook m_setup;
  WindowEventHook m_window_event;
  Dispatcher m_dispatcher;
  bool m_automation = false;
  std::filesystem::path m_web_data_folder;
};

class Application {
 public:
  Application(Application&&) noexcept;
  Application& operator=(Application&&) noexcept;
  ~Application();

  AppHandle handle() const;

  // Runs the event loop on the main thread until window "main" is closed (returns 0) or
  // exit_application asks for a code (returns it). The caller ends the process with that code.
  int run();

  // The toolkit side, defined in the layer's private sources; the layer's own window tests reach
  // the window through it.
  struct Impl;
  Impl& impl() { return *m_impl; }

 private:
  friend class Builder;
  explicit Application(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace lrk::window
