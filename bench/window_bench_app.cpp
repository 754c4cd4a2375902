// The launcher window as the benchmark starts it: the window layer with the embedded pages and a
// dispatcher that answers the pages' first commands. It prints "ready" when the page's script
// sends its first command and "loaded" a moment later, when the page has settled.
#include <chrono>
#include <cstdio>
#include <thread>

#include "lrk/window/application.hpp"

namespace {

constexpr const char* launcher_state =
    R"({"version":"0.1.1","engine_dir":null,"data_dir":"/tmp/larkspur-bench","game":{"nup":null,)"
    R"("update_nup":null,"dlc_nup":null,"output":"/tmp/larkspur-bench/game","status":"none",)"
    R"("built_at":null,"nup_present":false},"ui":{"language":"en","close_on_play":false,)"
    R"("check_updates":false,"jobs":0,"rate_unlock":false},"system_locale":{"language":"en",)"
    R"("country":"US"},"gantry":false})";

bool first_command = true;

bool dispatch(lrk::window::Call& call) {
  if (first_command) {
    first_command = false;
    std::puts("ready");
    std::fflush(stdout);
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      std::puts("loaded");
      std::fflush(stdout);
    }).detach();
  }
  const std::string& name = call.name();
  if (name == "get_state") {
    call.resolve(launcher_state);
  } else if (name == "get_settings") {
    call.resolve("{}");
  } else if (name == "list_pads") {
    call.resolve("[]");
  } else if (name == "system_info") {
    call.resolve(R"({"os":"Linux","cpu":"CPU","threads":8,"avx2":true,"ram_gb":16,"gpus":[],)"
                 R"("vulkan":null})");
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  auto context = lrk::window::build_app_context(lrk::window::embedded_frontend_assets());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().text.c_str());
    return 101;
  }
  lrk::window::Builder builder;
  builder.dispatcher(dispatch);
  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "error while running Larkspur: %s\n", app.error().c_str());
    return 101;
  }
  return app->run();
}
