// The launcher's App and where it ends.
#include "lrk/shell/app.hpp"

#include <system_error>
#include <thread>

namespace lrk::shell {

namespace {

void end_app(App* app) {
  if (!app->tasks.runs_on_worker()) {
    delete app;
    return;
  }
  // The pool's end joins every one of its threads, this one included: it must run elsewhere.
  // This thread goes back to its loop at once and ends when the pool asks.
  try {
    std::thread([app] { delete app; }).detach();
  } catch (const std::system_error&) {
    // No thread to end it on: the App is left as it is rather than ended here, where its end
    // would wait for itself. Only the process's own end follows a lost App.
  }
}

}  // namespace

std::shared_ptr<App> make_app(Paths found, Config loaded) {
  return std::shared_ptr<App>(new App(std::move(found), std::move(loaded)), end_app);
}

}  // namespace lrk::shell
