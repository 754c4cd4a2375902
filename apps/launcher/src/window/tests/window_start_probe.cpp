// Starts the launcher window as the launcher does and ends with 101 when it cannot be opened;
// the window tests run it from a folder without the web view's loader.
#include <cstdio>

#include "lrk/window/app_context.hpp"
#include "lrk/window/application.hpp"

int main() {
  auto app = lrk::window::Builder().build(lrk::window::make_app_context({}));
  if (!app) {
    std::fprintf(stderr, "error while running Larkspur: %s\n", app.error().c_str());
    return 101;
  }
  return app->run();
}
