// The handle to the running application: copyable, usable from any thread, and never waiting for
// the main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

namespace lrk::window {

namespace detail {
struct AppShared;
}

class AppHandle {
 public:
  // A handle to no application: emits and exit requests go nowhere, no window is focused.
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<detail::AppShared> shared);

  // Sends the event to every subscription of every page; `payload_json` must be JSON text.
  // Returns at once; the delivery happens on the main thread. Nothing is sent once the
  // application has ended.
  void emit(std::string_view event, std::string payload_json) const;

  // Asks the application to end: the event loop stops and Application::run returns `code`.
  // Returns at once. The first request wins; a window close counts as a request for 0.
  void exit_application(int code) const;

  // Whether the window with this label has the input focus now ("main"); false for any other
  // label. Kept up to date on the main thread; reading it never waits.
  bool is_focused(std::string_view label) const;

  // The managed state registered with Builder::manage, or null when none of this type was.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(find_state(std::type_index(typeid(T))));
  }

 private:
  std::shared_ptr<void> find_state(std::type_index type) const;

  std::shared_ptr<detail::AppShared> m_shared;
};

}  // namespace lrk::window
