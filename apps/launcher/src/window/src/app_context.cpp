// The application context of the launcher: its identity, window "main", the content security
// policy, the page files and the permission tables; and the start-up thread that builds it.
#include "lrk/window/app_context.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "default_icon.hpp"
#include "lrk/base/release.hpp"
#include "lrk/os/thread.hpp"

namespace lrk::window {

namespace {

// Where the window layer receives command calls when the "ipc:" scheme cannot be used. The
// bridge of this window carries calls as script messages, so the pages never connect to it; the
// value keeps the policy equal to the one the page tests serve.
constexpr std::string_view ipc_origin = "http://ipc.localhost";

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Larkspur";
  w.create_at_start = true;
  w.width = 1366;
  w.height = 860;
  w.min_width = 1100;
  w.min_height = 700;
  w.centered = true;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.decorations = false;  // the page draws its own title bar
  w.shadow = true;
  w.transparent = false;
  w.background = Rgba8{11, 13, 17, 255};  // #0b0d11, the pages' background
  w.visible = true;
  w.focus = true;
  w.focusable = true;
  w.drag_drop = true;
  w.zoom_hotkeys = false;
  w.incognito = false;
  w.autofill = true;
  return w;
}

// "scheme://host[:port][/path]" with an http(s) scheme, a host and a port in range.
void check_address(std::string_view address) {
  const auto fault = [&] {
    return std::runtime_error(fmt::format("invalid development server address: {}", address));
  };
  std::string_view rest;
  if (address.starts_with("http://")) {
    rest = address.substr(7);
  } else if (address.starts_with("https://")) {
    rest = address.substr(8);
  } else {
    throw fault();
  }
  const std::string_view authority = rest.substr(0, rest.find('/'));
  const auto colon = authority.rfind(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || std::ranges::any_of(host, [](char c) {
        return c == ' ' || c == '@' || c == '?' || c == '#';
      })) {
    throw fault();
  }
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value > 65535) {
      throw fault();
    }
  }
}

struct ContextThreadSlot {
  std::function<AppContext()> body;
  std::optional<AppContext> context;
  std::optional<std::string> panic;
};

}  // namespace

const WindowConfig* AppContext::window(std::string_view label) const {
  const auto it = std::ranges::find(config.windows, label, &WindowConfig::label);
  return it == config.windows.end() ? nullptr : &*it;
}

AppContext make_app_context(FrontendAssets assets) {
  AppContext context;
  AppConfig& config = context.config;
  config.product_name = "Larkspur";
  config.main_binary_name = "Larkspur";
  config.version = std::string(release_version);
  config.identifier = "org.larkspur.launcher";
  config.windows.push_back(main_window());
  config.csp = fmt::format(
      "default-src 'self'; img-src 'self' asset: data: blob:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; connect-src ipc: {}",
      ipc_origin);
  config.dev_url = "http://localhost:5173";
  check_address(config.dev_url);
  config.frontend_dist = "../ui/dist";
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};
  config.license_file = "../../../LICENSE";

  context.default_window_icon = load_default_window_icon();

  auto version = parse_semver(config.version);
  if (!version) throw std::runtime_error(fmt::format("invalid version: {}", version.error()));
  context.package = PackageInfo{
      .name = "Larkspur",
      .version = std::move(*version),
      .authors = "",
      .description =
          "The Larkspur launcher: setup, settings and controllers for a native PC "
          "build of your own copy of the game.",
      .crate_name = "larkspur",
  };

  context.capability = main_capability();
  context.permissions = main_permission_tables();
  context.assets = std::move(assets);
  return context;
}

AppContext context_thread_body(FrontendAssets assets) {
  return make_app_context(std::move(assets));
}

namespace {

void* context_thread_main(void* data) {
  auto* slot = static_cast<ContextThreadSlot*>(data);
  os::set_current_thread_name("lrk-app-context");
  // Whatever the body throws stays in this thread; the joiner decides what follows.
  try {
    slot->context.emplace(slot->body());
  } catch (const std::exception& error) {
    slot->panic = error.what();
  } catch (...) {
    slot->panic = "an unknown failure";
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, ContextThreadError> run_context_thread(std::function<AppContext()> body) {
  ContextThreadSlot slot{std::move(body), std::nullopt, std::nullopt};
  const ContextThreadError not_created{ContextThreadError::Kind::ThreadNotCreated,
                                       "unable to create thread with 8MiB stack"};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return std::unexpected(not_created);
  pthread_t thread{};
  const bool created = pthread_attr_setstacksize(&attributes, 0x800000) == 0 &&
                       pthread_create(&thread, &attributes, context_thread_main, &slot) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) return std::unexpected(not_created);
  pthread_join(thread, nullptr);

  if (slot.context) return std::move(*slot.context);
  return std::unexpected(ContextThreadError{
      ContextThreadError::Kind::Panicked,
      fmt::format("the generated application context panicked during its creation: {}",
                  slot.panic.value_or("no context was made"))});
}

std::expected<AppContext, ContextThreadError> build_app_context(FrontendAssets assets) {
  return run_context_thread(
      [assets = std::move(assets)]() mutable { return context_thread_body(std::move(assets)); });
}

}  // namespace lrk::window
