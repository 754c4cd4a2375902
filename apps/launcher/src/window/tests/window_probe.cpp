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
  if (!pump_until([&] { return outcome.done; }, limit)) return lrk::fail("the page script timed out");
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
  g_timeout_add(50, poll_dialog, new DialogAnswer{std::move(call), accept, std::move(path), dialog});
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

// --- The checks run in the page ----------------------------------------------------------------

constexpr std::string_view page_checks = R"JS(
const results = [];
const check = (name, ok, detail) => results.push({ name, ok: !!ok, detail: String(detail ?? '') });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error }));

for (let i = 0; i < 200 && !document.querySelector('#app .titlebar'); i++) await sleep(50);
check('the pages mounted', document.querySelector('#app .titlebar'), document.title);

const bridge = window.__LRK_BRIDGE__;
check('the bridge is present', typeof bridge === 'object' && typeof bridge.invoke === 'function');
check('the bridge object is extensible', bridge && Object.isExtensible(bridge));
// The page subscribes to its events once its state has loaded.
for (let i = 0; i < 100 && typeof bridge?.deliver !== 'function'; i++) await sleep(50);
check('the page installed its deliver', bridge && typeof bridge.deliver === 'function');
const invoke = (cmd, args) => bridge.invoke(cmd, args);

const state = await outcome(invoke('get_state'));
check('get_state answers through the bridge', state.value && state.value.version === '0.1.1',
      JSON.stringify(state));

const text = 'h\u00e9llo "x" </script> \u2713';
const echo = await outcome(invoke('probe_echo', { text, n: 7, extra: [1] }));
check('arguments and answers cross unchanged', echo.value && echo.value.text === text &&
      echo.value.n === 7, JSON.stringify(echo));

const bad = await outcome(invoke('probe_echo', { text: 'a', n: 1.5 }));
check('an ill-typed argument is refused with its key and command',
      typeof bad.error === 'string' && bad.error.startsWith('invalid args `n` for command `probe_echo`: '),
      JSON.stringify(bad));

const missing = await outcome(invoke('plugin:event|listen', { handler: 1 }));
check('a missing argument of a framework command is refused',
      missing.error === 'invalid args `event` for command `listen`: command listen missing required key event',
      JSON.stringify(missing));

const failed = await outcome(invoke('probe_fail'));
check('a failure arrives as the plain text',
      typeof failed.error === 'string' && failed.error === 'probe failure: \u00fcnicode "quoted" </script>',
      JSON.stringify(failed));

const unknown = await outcome(invoke('Play'));
check('an unknown command is not found', unknown.error === 'Command Play not found',
      JSON.stringify(unknown));

for (const cmd of ['plugin:window|set_title', 'plugin:window|maximize', 'plugin:dialog|message',
                   'plugin:shell|open']) {
  const refused = await outcome(invoke(cmd, { label: 'main' }));
  check(`${cmd} is refused by the permission table`,
        refused.error === `Command ${cmd} not allowed by ACL`, JSON.stringify(refused));
}

const unsupported = await outcome(invoke('plugin:path|join', { paths: ['a', 'b'] }));
check('a granted command the window does not offer is refused clearly',
      unsupported.error === 'Command plugin:path|join is not supported by the launcher window',
      JSON.stringify(unsupported));

const badJson = await outcome(invoke('probe_bad_json'));
check('an answer that is not JSON becomes a failure',
      badJson.error === "The command's answer is not valid JSON", JSON.stringify(badJson));

const thrown = await outcome(invoke('probe_throw'));
check('a command that throws fails without ending the program',
      thrown.error === 'Command probe_throw failed: probe threw', JSON.stringify(thrown));

const order = [];
const later = invoke('probe_later').then((v) => order.push(v));
await invoke('probe_echo', { text: 'now', n: 1 }).then((v) => order.push(v.text));
await later;
check('an answer from another thread arrives later without holding others',
      JSON.stringify(order) === JSON.stringify(['now', 'later']), JSON.stringify(order));

// The page's own event module (the same module instance the page uses), named by the probe.
const eventUrl = EVENT_MODULE;
check('the build has an event module', eventUrl, eventUrl);
if (eventUrl) {
  const { listen } = await import(eventUrl);
  const received = [];
  let arrived;
  const allArrived = new Promise((resolve) => (arrived = resolve));
  const unlisten = await listen('probe-event', (record) => {
    received.push(record.payload);
    if (received.length === 3) arrived();
  });
  await invoke('probe_emit', { event: 'probe-event', count: 3 });
  await Promise.race([allArrived, sleep(5000)]);
  check('events pushed from another thread arrive in order',
        JSON.stringify(received.map((p) => p.seq)) === '[0,1,2]' &&
        received.every((p) => p.text === '\u2713 "</script>'), JSON.stringify(received));
  await unlisten();
  await invoke('probe_emit', { event: 'probe-event', count: 1 });
  await sleep(300);
  check('no event arrives after unlisten', received.length === 3, received.length);
}

const badName = await outcome(invoke('plugin:event|listen', { event: 'a b', handler: 9, target: { kind: 'Any' } }));
check('an event name with other characters is refused', typeof badName.error === 'string' &&
      badName.error.startsWith('invalid args `event` for command `listen`: '), JSON.stringify(badName));

let violation = null;
document.addEventListener('securitypolicyviolation', (e) => (violation ??= e.violatedDirective));
window.__probeInlineRan = false;
const inline = document.createElement('script');
inline.textContent = 'window.__probeInlineRan = true;';
document.head.appendChild(inline);
await sleep(300);
check('an inline script is refused by the policy', window.__probeInlineRan === false && violation,
      violation);

let foreignLoaded = false;
const foreign = document.createElement('script');
foreign.src = 'http://127.0.0.1:9/probe.js';
foreign.onload = () => (foreignLoaded = true);
document.head.appendChild(foreign);
const fetched = await outcome(fetch('http://127.0.0.1:9/probe'));
await sleep(200);
check('scripts and connections of other origins are refused', !foreignLoaded && fetched.error,
      String(fetched.error));

const frame = document.createElement('iframe');
frame.src = '/index.html?page=probe';
const frameLoaded = new Promise((resolve) => (frame.onload = resolve));
document.body.appendChild(frame);
await Promise.race([frameLoaded, sleep(5000)]);
check('frames get no bridge', frame.contentWindow && frame.contentWindow.__LRK_BRIDGE__ === undefined);
frame.remove();

const start = location.href;
const popup = window.open('https://example.com/', '_blank');
const link = document.createElement('a');
link.href = 'https://example.com/';
document.body.appendChild(link);
link.click();
link.remove();
location.href = 'file:///etc/hostname';
await sleep(800);
check('navigation stays on the embedded pages', popup === null && location.href === start,
      location.href);

const pick = await invoke('probe_pick_path');
const picked = outcome(invoke('plugin:dialog|open', { options: { title: 'Choose the game',
  multiple: false, directory: false, filters: [{ name: 'NUP', extensions: ['nup'] }] } }));
await sleep(500);
const during = await outcome(invoke('probe_echo', { text: 'during', n: 2 }));
check('the window answers calls while a dialog is open', during.value && during.value.text === 'during',
      JSON.stringify(during));
const accepted = await outcome(invoke('probe_dialog_accept'));
const chosen = await picked;
check('the file dialog answers the chosen path', chosen.value === pick,
      JSON.stringify({ accepted, chosen, pick }));

const cancelled = outcome(invoke('plugin:dialog|open', { options: { title: 'Choose a folder',
  multiple: false, directory: true } }));
await sleep(500);
await outcome(invoke('probe_dialog_cancel'));
const none = await cancelled;
check('a cancelled dialog answers null', none.value === null, JSON.stringify(none));

const badOptions = await outcome(invoke('plugin:dialog|open', { options: { title: 5 } }));
check('ill-typed dialog options are refused', typeof badOptions.error === 'string' &&
      badOptions.error.startsWith('invalid args `options` for command `open`: '), JSON.stringify(badOptions));

const regions = await outcome(Promise.all([
  invoke('plugin:window|internal_toggle_maximize'), invoke('plugin:window|internal_toggle_maximize'),
  invoke('plugin:window|start_dragging')]));
check('the drag-region commands are admitted', regions.value, JSON.stringify(regions));
const wrongLabel = await outcome(invoke('plugin:window|minimize', { label: 'other' }));
check('a window command for another window is refused', wrongLabel.error === 'window not found: other',
      JSON.stringify(wrongLabel));

return JSON.stringify(results);
)JS";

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
  // The press reaches the page, and a drag-region request comes back, before the pointer moves.
  pump_for(std::chrono::milliseconds(400));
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
  probe->check("the window is centred", std::abs(x - expected_x) <= 1 && std::abs(y - expected_y) <= 1,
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
  )JS", std::chrono::seconds(10));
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
    const auto still = moved_by(static_cast<int>(box[0].get<double>()),
                                static_cast<int>(box[1].get<double>()));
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
  std::string checks(page_checks);
  checks.replace(checks.find("EVENT_MODULE"), std::string_view("EVENT_MODULE").size(), event_module);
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
  builder.setup([](const lrk::window::AppHandle&) -> lrk::Status { return lrk::fail("no gamepad link"); });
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
        state.window_events.push_back(
            fmt::format("{}:{}", label, names[static_cast<int>(event)]));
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
