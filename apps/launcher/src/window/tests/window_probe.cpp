// A small program on the window layer with the launcher's built pages, for the test under Xvfb.
// It opens window "main", drives it from page script through the real bridge, checks the window
// itself, saves a screenshot, closes the window from the page, and writes what it saw to
// <output folder>/report.json. Exit code 0 when every check passed.
//
//   lrk_window_probe <output folder>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "application_impl.hpp"
#include "lrk/window/application.hpp"

namespace lrk::probe {
// The checks run in the page (probe_page_checks.js, embedded at build time).
std::string_view probe_page_checks();
}  // namespace lrk::probe

// Real pointer input (xtest_pointer.cpp).
void fake_pointer_motion(GdkDisplay* display, int root_x, int root_y);
void fake_primary_button(GdkDisplay* display, bool down);

namespace {

namespace fs = std::filesystem;
using lrk::window::Call;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Check {
  std::string name;
  bool ok;
  std::string detail;
};

struct Probe {
  fs::path out;
  std::vector<Check> checks;
  std::vector<std::string> window_events;
  lrk::window::Application* app = nullptr;
  fs::path pick;  // the file the dialog test chooses

  void check(std::string name, bool ok, std::string detail = {}) {
    std::fprintf(stderr, "%s %s %s\n", ok ? "[ ok ]" : "[FAIL]", name.c_str(), detail.c_str());
    checks.push_back({std::move(name), ok, std::move(detail)});
  }
};

Probe* probe = nullptr;

// Runs the main context until `done` holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

// Runs an async function body in the page and returns the JSON text it returns.
lrk::Result<std::string> run_page_script(WebKitWebView* view, const std::string& body,
                                         std::chrono::milliseconds limit) {
  struct Outcome {
    bool done = false;
    lrk::Result<std::string> result = lrk::fail("no answer");
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) {
          char* text = jsc_value_to_string(value);
          out->result = std::string(text != nullptr ? text : "");
          g_free(text);
          g_object_unref(value);
        } else {
          out->result = lrk::fail(error != nullptr ? error->message : "script failed");
        }
        if (error != nullptr) g_error_free(error);
        out->done = true;
      },
      &outcome);
  if (!pump_until([&] { return outcome.done; }, limit))
    return lrk::fail("the page script timed out");
  return outcome.result;
}

// --- The application side: a dispatcher with a few commands of its own ------------------------

constexpr std::string_view launcher_state = R"({"version":"0.1.1","engine_dir":null,
"data_dir":"/tmp/larkspur-probe","game":{"nup":null,"update_nup":null,"dlc_nup":null,
"output":"/tmp/larkspur-probe/game","status":"none","built_at":null,"nup_present":false},
"ui":{"language":"en","close_on_play":false,"check_updates":false,"jobs":0,"rate_unlock":false},
"system_locale":{"language":"en","country":"US"},"gantry":false})";

// Answers the file dialog that is open now, choosing `path` once the chooser shows it selected
// (the chooser loads the folder first). Polled from the main loop, never waited for.
struct DialogAnswer {
  Call call;
  bool accept;
  std::string path;
  GtkFileChooserDialog* dialog = nullptr;
  int polls = 0;
};

gboolean poll_dialog(gpointer data) {
  auto* answer = static_cast<DialogAnswer*>(data);
  char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(answer->dialog));
  const bool selected = chosen != nullptr && answer->path == chosen;
  g_free(chosen);
  if (!selected && ++answer->polls < 200) return G_SOURCE_CONTINUE;
  gtk_dialog_response(GTK_DIALOG(answer->dialog), GTK_RESPONSE_ACCEPT);
  if (selected) {
    answer->call.resolve("null");
  } else {
    answer->call.reject("the dialog never showed the file selected");
  }
  delete answer;
  return G_SOURCE_REMOVE;
}

void answer_open_dialog(Call call, bool accept, std::string path) {
  GtkFileChooserDialog* dialog = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      dialog = GTK_FILE_CHOOSER_DIALOG(item->data);
    }
  }
  g_list_free(windows);
  if (dialog == nullptr) {
    call.reject("no file dialog is open");
    return;
  }
  if (!accept) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    call.resolve("null");
    return;
  }
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
  g_timeout_add(50, poll_dialog,
                new DialogAnswer{std::move(call), accept, std::move(path), dialog});
}

bool dispatch(Call& call) {
  const std::string& name = call.name();
  if (name == "get_state") {
    call.resolve(std::string(launcher_state));
  } else if (name == "get_settings") {
    call.resolve("{}");
  } else if (name == "list_pads") {
    call.resolve("[]");
  } else if (name == "system_info") {
    // Answered later, from another thread, as the asynchronous commands are.
    std::thread([call = std::move(call)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      call.resolve(R"({"os":"Linux","cpu":"Probe CPU","threads":8,"avx2":true,"ram_gb":16,)"
                   R"("gpus":[],"vulkan":null})");
    }).detach();
  } else if (name == "probe_echo") {
    auto text = call.text("text");
    auto n = call.u32("n");
    if (!text) {
      call.reject(text.error());
    } else if (!n) {
      call.reject(n.error());
    } else {
      call.resolve(json{{"text", *text}, {"n", *n}}.dump());
    }
  } else if (name == "probe_fail") {
    call.reject("probe failure: \xc3\xbcnicode \"quoted\" </script>");
  } else if (name == "probe_later") {
    std::thread([call = std::move(call)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      call.resolve("\"later\"");
    }).detach();
  } else if (name == "probe_emit") {
    auto event = call.text("event");
    auto count = call.u32("count");
    if (!event || !count) {
      call.reject("probe_emit needs event and count");
      return true;
    }
    // Events pushed from another thread, which never waits for the main thread.
    std::thread([call = std::move(call), event = *event, count = *count]() mutable {
      for (std::uint32_t i = 0; i < count; ++i) {
        call.app().emit(event, json{{"seq", i}, {"text", "\xe2\x9c\x93 \"</script>"}}.dump());
      }
      call.resolve("null");
    }).detach();
  } else if (name == "probe_flood") {
    auto events = call.text_list("events");
    auto count = call.u32("count");
    if (!events || !count) {
      call.reject("probe_flood needs events and count");
      return true;
    }
    // Each round sends every named event once, as fast as the thread can post.
    std::thread([call = std::move(call), events = *events, count = *count]() mutable {
      for (std::uint32_t i = 0; i < count; ++i) {
        for (const auto& event : events) {
          call.app().emit(event,
                          json{{"seq", i}, {"text", "\xe2\x9c\x93 \"</script>\\\n\x01"}}.dump());
        }
      }
      call.resolve("null");
    }).detach();
  } else if (name == "probe_bad_json") {
    call.resolve("{not json");
  } else if (name == "probe_throw") {
    throw std::runtime_error("probe threw");
  } else if (name == "probe_dialog_accept" || name == "probe_dialog_cancel") {
    answer_open_dialog(std::move(call), name == "probe_dialog_accept", probe->pick.string());
  } else if (name == "probe_pick_path") {
    call.resolve(json(probe->pick.string()).dump());
  } else {
    return false;
  }
  return true;
}

// --- Pointer input -------------------------------------------------------------------------------

std::pair<int, int> window_origin(GtkWindow* window) {
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
  return {x, y};
}

// Presses the primary button at (x, y), moves by (dx, dy) in steps, releases.
void drag(GtkWindow* window, int x, int y, int dx, int dy) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const auto [origin_x, origin_y] = window_origin(window);
  fake_pointer_motion(display, origin_x + x, origin_y + y);
  pump_for(std::chrono::milliseconds(100));
  fake_primary_button(display, true);
  // The press reaches the page, and a drag-region request comes back, before the pointer moves;
  // generous, as a sanitizer build on a busy machine is slow.
  pump_for(std::chrono::milliseconds(1000));
  for (int step = 1; step <= 10; ++step) {
    fake_pointer_motion(display, origin_x + x + dx * step / 10, origin_y + y + dy * step / 10);
    pump_for(std::chrono::milliseconds(30));
  }
  fake_primary_button(display, false);
  pump_for(std::chrono::milliseconds(500));
}

// --- Native checks -----------------------------------------------------------------------------

void check_window(GtkWindow* window) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  probe->check("the window is 1366 x 860", width == 1366 && height == 860,
               fmt::format("{} x {}", width, height));
  probe->check("the window has no system frame", !gtk_window_get_decorated(window));
  probe->check("the title is Larkspur", std::string(gtk_window_get_title(window)) == "Larkspur");
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkRectangle screen{};
  gdk_monitor_get_geometry(
      gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window), &screen);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  const int expected_x = screen.x + (screen.width - width) / 2;
  const int expected_y = screen.y + (screen.height - height) / 2;
  probe->check("the window is centred",
               std::abs(x - expected_x) <= 1 && std::abs(y - expected_y) <= 1,
               fmt::format("at {},{}; centre is {},{}", x, y, expected_x, expected_y));
}

void check_focus_flag(lrk::window::Application& app, GtkWindow* window) {
  const bool active = gtk_window_is_active(window);
  probe->check("the focus flag follows the window", app.handle().is_focused("main") == active,
               fmt::format("active {}", active));
  probe->check("no other window reads as focused", !app.handle().is_focused("other"));
}

void save_screenshot(GtkWindow* window) {
  // Let the page finish painting what the checks changed.
  pump_for(std::chrono::milliseconds(500));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_window, 0, 0, gdk_window_get_width(gdk_window),
                                               gdk_window_get_height(gdk_window));
  const fs::path file = probe->out / "window.png";
  GError* error = nullptr;
  const bool saved = shot != nullptr && gdk_pixbuf_save(shot, file.c_str(), "png", &error, nullptr);
  std::string detail = file.string();
  if (error != nullptr) {
    detail = error->message;
    g_error_free(error);
  }
  // The page's own background colour #0b0d11 shows in the lower left corner, away from the
  // title bar: the page painted, not the toolkit's white.
  bool dark = false;
  if (shot != nullptr) {
    const guint8* pixels = gdk_pixbuf_read_pixels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const guint8* p = pixels + (gdk_pixbuf_get_height(shot) - 3) * stride + 3 * channels;
    dark = p[0] < 40 && p[1] < 40 && p[2] < 50;
    detail += fmt::format(" (corner {:02x}{:02x}{:02x})", p[0], p[1], p[2]);
    g_object_unref(shot);
  }
  probe->check("a screenshot of the window was saved", saved, detail);
  probe->check("the window shows the page's dark background", dark, detail);
}

// The frameless window resizes from its edges and never below its minimum size. Without a
// window manager the toolkit moves the edge itself, following the simulated pointer.
// The frameless window resizes from its edges and never below its minimum size. Without a
// window manager the toolkit moves the edge itself, following the pointer.
void check_edge_resize(GtkWindow* window) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  drag(window, width - 2, height - 2, 40, 30);
  gtk_window_get_size(window, &width, &height);
  probe->check("dragging the corner grows the window", width == 1406 && height == 890,
               fmt::format("{} x {}", width, height));
  drag(window, width - 2, height - 2, -900, -900);
  gtk_window_get_size(window, &width, &height);
  probe->check("the window does not shrink below 1100 x 700", width == 1100 && height == 700,
               fmt::format("{} x {}", width, height));
  drag(window, width / 2, height - 2, 0, 60);
  gtk_window_get_size(window, &width, &height);
  probe->check("dragging the lower edge changes the height only", width == 1100 && height == 760,
               fmt::format("{} x {}", width, height));
  gtk_window_resize(window, 1366, 860);
  pump_for(std::chrono::milliseconds(300));
}

// A press on a drag region moves the window; a press on a title-bar button does not.
void check_drag_region(GtkWindow* window, WebKitWebView* view) {
  auto placed = run_page_script(view, R"JS(
    const bar = document.createElement('div');
    bar.setAttribute('data-lrk-drag-region', '');
    bar.style.cssText = 'position:fixed;left:400px;top:300px;width:300px;height:60px;z-index:99';
    document.body.appendChild(bar);
    const button = document.querySelector('.titlebar button');
    const box = button ? button.getBoundingClientRect() : null;
    return JSON.stringify(box ? [box.x + box.width / 2, box.y + box.height / 2] : null);
  )JS",
                                std::chrono::seconds(10));
  const auto moved_by = [&](int x, int y) {
    const auto before = window_origin(window);
    drag(window, x, y, 60, 40);
    const auto after = window_origin(window);
    return std::pair{after.first - before.first, after.second - before.second};
  };
  const auto moved = moved_by(450, 320);
  probe->check("a press on a drag region moves the window", moved == std::pair{60, 40},
               fmt::format("moved by {},{}", moved.first, moved.second));
  json box = placed ? json::parse(*placed, nullptr, false) : json();
  if (box.is_array()) {
    // The minimise button: a press there must not drag the window.
    const auto still =
        moved_by(static_cast<int>(box[0].get<double>()), static_cast<int>(box[1].get<double>()));
    probe->check("a press on a title-bar button does not drag", still == std::pair{0, 0},
                 fmt::format("moved by {},{}", still.first, still.second));
  } else {
    probe->check("a press on a title-bar button does not drag", false, "no title-bar button");
  }
}

gboolean drive(gpointer data) {
  auto& app = *static_cast<lrk::window::Application*>(data);
  auto& impl = app.impl();
  GtkWindow* window = impl.window;
  WebKitWebView* view = impl.view;

  const bool loaded = pump_until(
      [&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr; },
      std::chrono::seconds(60));
  probe->check("the pages loaded", loaded,
               webkit_web_view_get_uri(view) != nullptr ? webkit_web_view_get_uri(view) : "");

  check_window(window);
  std::string event_module = "null";
  for (const auto& file : app.impl().context.assets.files()) {
    if (file.path.starts_with("/assets/event-") && file.path.ends_with(".js")) {
      event_module = json(std::string(file.path)).dump();
    }
  }
  std::string checks(lrk::probe::probe_page_checks());
  checks.replace(checks.find("EVENT_MODULE"), std::string_view("EVENT_MODULE").size(),
                 event_module);
  auto results = run_page_script(view, checks, std::chrono::seconds(120));
  if (!results) {
    probe->check("the page checks ran", false, results.error());
  } else {
    for (const auto& item : json::parse(*results, nullptr, false)) {
      probe->check(item.value("name", "?"), item.value("ok", false), item.value("detail", ""));
    }
  }
  probe->check("the view still shows the embedded pages",
               std::string_view(webkit_web_view_get_uri(view)).starts_with("lrk://localhost/"),
               webkit_web_view_get_uri(view));
  check_focus_flag(app, window);
  save_screenshot(window);
  check_edge_resize(window);
  check_drag_region(window, view);

  // Close from the page, as the title bar's close button does; the event hook hears it and the
  // run ends with 0.
  webkit_web_view_call_async_javascript_function(
      view, "window.__LRK_BRIDGE__.invoke('plugin:window|close', { label: 'main' }); return 0;", -1,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

gboolean give_up(gpointer) {
  probe->check("the probe finished in time", false);
  probe->app->handle().exit_application(3);
  return G_SOURCE_REMOVE;
}

// A second application in the same process: another thread asks it to end with a code while
// it keeps emitting events, before and after the end; only the first code counts.
void check_exit_from_thread() {
  auto context = lrk::window::build_app_context(lrk::window::embedded_frontend_assets());
  if (!context) {
    probe->check("a second application starts", false, context.error().text);
    return;
  }
  std::thread worker;
  lrk::window::Builder builder;
  builder.setup([&](const lrk::window::AppHandle& handle) -> lrk::Status {
    worker = std::thread([handle] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (int i = 0; i < 200; ++i) handle.emit("pads", "[]");
      handle.exit_application(7);
      handle.exit_application(9);
      for (int i = 0; i < 2000; ++i) {
        handle.emit("pads", "[]");
        (void)handle.is_focused("main");
      }
    });
    return {};
  });
  auto second = builder.build(std::move(*context));
  if (!second) {
    probe->check("a second application starts", false, second.error());
    return;
  }
  const int code = second->run();
  probe->check("exit_application from another thread ends the run with its code", code == 7,
               fmt::format("{}", code));
  // Dropped while the thread may still emit: what it posts from now on goes nowhere.
  second = lrk::fail("dropped");
  worker.join();
  probe->check("emits after the application has gone are dropped safely", true);
}

void check_failing_setup() {
  auto context = lrk::window::build_app_context(lrk::window::embedded_frontend_assets());
  if (!context) return;
  lrk::window::Builder builder;
  builder.setup(
      [](const lrk::window::AppHandle&) -> lrk::Status { return lrk::fail("no gamepad link"); });
  auto failed = builder.build(std::move(*context));
  probe->check("a failing setup hook fails the build with its text",
               !failed && failed.error() == "no gamepad link", failed ? "built" : failed.error());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: lrk_window_probe <output folder>\n", stderr);
    return 2;
  }
  Probe state;
  probe = &state;
  state.out = argv[1];
  fs::create_directories(state.out / "pick");
  state.pick = fs::absolute(state.out / "pick" / "base GAME.NUP");
  std::ofstream(state.pick) << "not a real package";

  auto context = lrk::window::build_app_context(lrk::window::embedded_frontend_assets());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().text.c_str());
    return 101;
  }
  bool setup_saw_window = false;
  lrk::window::Builder builder;
  builder.manage(std::make_shared<std::string>("probe state"))
      .dispatcher(dispatch)
      .setup([&](const lrk::window::AppHandle& handle) -> lrk::Status {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
          if (title != nullptr && std::string_view(title) == "Larkspur") setup_saw_window = true;
        }
        g_list_free(windows);
        setup_saw_window = setup_saw_window && handle.state<std::string>() != nullptr;
        return {};
      })
      .on_window_event([&](const lrk::window::AppHandle&, std::string_view label,
                           lrk::window::WindowEvent event) {
        const char* names[] = {"close-requested", "focused", "unfocused", "destroyed"};
        state.window_events.push_back(fmt::format("{}:{}", label, names[static_cast<int>(event)]));
      });
  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "error while running Larkspur: %s\n", app.error().c_str());
    return 101;
  }
  state.app = &*app;
  state.check("the setup hook ran after window main existed, with the managed state",
              setup_saw_window);

  g_idle_add(drive, &*app);
  const guint deadline = g_timeout_add_seconds(180, give_up, nullptr);
  const int code = app->run();

  state.check("closing window main ends the run with 0", code == 0, fmt::format("{}", code));
  const auto has = [&](std::string_view event) {
    return std::ranges::find(state.window_events, event) != state.window_events.end();
  };
  state.check("the window-event hook heard the close request", has("main:close-requested"),
              fmt::format("{}", fmt::join(state.window_events, " ")));
  state.check("the window-event hook heard the window go", has("main:destroyed"));

  g_source_remove(deadline);
  state.app = nullptr;
  app = lrk::fail("closed");
  check_exit_from_thread();
  check_failing_setup();

  json report = json::array();
  bool all_ok = true;
  for (const auto& c : state.checks) {
    report.push_back({{"name", c.name}, {"ok", c.ok}, {"detail", c.detail}});
    all_ok = all_ok && c.ok;
  }
  std::ofstream(state.out / "report.json") << report.dump(2);
  return all_ok ? 0 : 1;
}
