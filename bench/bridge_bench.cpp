// The page bridge of the real launcher window: the round trip of a synchronous command (page ->
// dispatcher -> page) beside a page-only Promise.resolve loop, then a build whose engine prints
// 1,000,000 counter lines, each a "prepare" event to the page, with the longest stall of the
// window's main loop, the time from the build's last event leaving the build thread to its
// arrival on the page, and the peak memory of both processes. Run under a display:
// xvfb-run -a lrk_bench_bridge
//
//   lrk_bench_bridge [--calls=<n>] [--lines=<n>]
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "application_impl.hpp"
#include "lrk/nupgen/sample_game.hpp"
#include "lrk/shell/commands.hpp"
#include "lrk/shell/dispatch.hpp"
#include "lrk/window/app_context.hpp"
#include "lrk/window/frontend_assets.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// When the build thread sent the build's final event, in steady-clock ticks; 0 before.
std::atomic<Clock::rep> final_event_sent{0};
// The "prepare" events the build thread sent.
std::atomic<long> events_sent{0};

// Forwards to the window handle and measures on the way. A new instance is made for each
// dispatched command, beside the one kept in Bench::host, so the counts live in the file's atomics
// and not in members; the atomics also let the main loop read what the build thread wrote.
class BenchHost final : public lrk::shell::Host {
 public:
  explicit BenchHost(lrk::window::AppHandle handle) : m_handle(std::move(handle)) {}
  void emit(std::string_view event, std::string payload) override {
    if (event == "prepare") {
      events_sent.fetch_add(1);
      // Matches the serialized text exactly: a space after the colon would not match, and
      // final_event_sent would stay 0.
      if (payload.find("\"kind\":\"done\"") != std::string::npos) {
        // Stamped before the event is forwarded, so the reported delay includes the hand-off
        // through the window handle.
        final_event_sent.store(Clock::now().time_since_epoch().count());
      }
    }
    m_handle.emit(event, std::move(payload));
  }
  void exit_application(int code) override { m_handle.exit_application(code); }

 private:
  lrk::window::AppHandle m_handle;
};

// The state behind all callbacks. GLib passes it around as a bare pointer to main's local
// variable, so it must outlive the main loop; main keeps it until the process ends.
struct Bench {
  long calls = 10000;
  long lines = 1000000;
  std::shared_ptr<lrk::shell::App> app;
  std::shared_ptr<lrk::shell::Host> host;
  // Borrowed from the built application; no reference is taken here.
  WebKitWebView* view = nullptr;
  Clock::time_point last_tick;
  Clock::duration longest_stall{};
  Clock::time_point longest_at;
  long stalls_over_goal = 0;
  Clock::time_point build_started;
  // Stamped when the page's bench_arrived command reaches the dispatcher, so it includes the way
  // back from the page.
  Clock::time_point final_event_arrived;
  int exit_code = 0;
};

// Times each awaited step with the page's clock and sums them up, sorted, in milliseconds.
constexpr const char* round_trip_script = R"(
const invoke = window.__LRK_BRIDGE__.invoke;
const time = async (step) => {
  const times = [];
  for (let i = 0; i < calls; ++i) {
    const start = performance.now();
    await step();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(times.length * q))];
  return { median: at(0.5), p99: at(0.99), max: times[times.length - 1],
           mean: times.reduce((a, b) => a + b, 0) / times.length };
};
const bridge = await time(() => invoke('cancel_prepare', {}));
const page = await time(() => Promise.resolve(null));
return JSON.stringify({ bridge, page });
)";

// Counts the "prepare" events that reach the page, beside the page's own subscriptions.
constexpr const char* subscribe_script = R"(
const bridge = window.__LRK_BRIDGE__;
window.__benchEvents = 0;
let inner = bridge.deliver;
Object.defineProperty(bridge, 'deliver', {
  configurable: true,
  get() {
    return (handler, payload) => {
      if (handler === 777001) {
        window.__benchEvents++;
        window.__benchLast = payload.kind;
        if (payload.kind === 'done') bridge.invoke('bench_arrived', {});
      } else if (inner) inner(handler, payload);
    };
  },
  set(value) { inner = value; },
});
await bridge.invoke('plugin:event|listen', { event: 'prepare', handler: 777001 });
return 'subscribed';
)";

// Gives text such as [5210,"done"]. The kind keeps its JSON quotes, which report_build relies on
// when it searches for "log" or "progress".
constexpr const char* count_script =
    "return JSON.stringify([window.__benchEvents, window.__benchLast]);";

// The peak resident memory of a process in MiB, 0 when unreadable.
double peak_mib(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // Skips the six characters of the label; atof passes over the blanks and stops at the unit.
    // The kernel reports KiB, so 204800 becomes 200 MiB.
    if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024;
  }
  return 0;
}

// The web view's page process: the child of this process named WebKitWebProcess.
std::string web_process_id() {
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the folder listing and this open; the failed read then just skips
    // it.
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // The kernel keeps 15 characters of a command name, so the 16 of WebKitWebProcess lose their
    // last one. The search text is cut the same way and has no closing bracket.
    if (!std::getline(stat, line) || line.find("(WebKitWebProces") == std::string::npos) continue;
    // A command name may itself hold blanks or brackets, so the fields are counted from the last
    // bracket. From "4321 (WebKitWebProces) S 4300 ..." the state is S and the parent 4300.
    const auto close = line.rfind(')');
    std::string state;
    std::string parent;
    std::istringstream(line.substr(close + 2)) >> state >> parent;
    if (parent == self) return pid;
  }
  return {};
}

// Only asks the application to quit and then returns, so callers must return themselves. It needs
// bench.host, which exists once main has built the window.
void fail(Bench& bench, const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  bench.exit_code = 1;
  bench.host->exit_application(1);
}

using Done = void (*)(Bench&, std::string);

// Carries the benchmark state and the next step through the single data pointer of a C callback;
// the lambda in run_script can't capture, or it would not convert to a function pointer.
struct Pending {
  Bench* bench;
  Done done;
};

// Starts a script in the page and returns at once; done gets the answer later from the main loop,
// and only on success. The body runs as an async function, so it may use await and return, and
// each key of the arguments dictionary becomes a variable in it. A floating arguments value is
// consumed by the call.
void run_script(Bench& bench, const std::string& body, GVariant* arguments, Done done) {
  // The null world name selects the page's own script world, where window.__LRK_BRIDGE__ lives; an
  // isolated world would not see it.
  webkit_web_view_call_async_javascript_function(
      bench.view, body.c_str(), -1, arguments, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership first, so that the early return on an error frees it too.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // A script that throws or whose promise is rejected ends here, with error set.
        if (value == nullptr) {
          fail(*pending->bench, fmt::format("page script failed: {}", error->message));
          g_error_free(error);
          return;
        }
        char* text = jsc_value_to_string(value);
        std::string answer = text;
        g_free(text);
        g_object_unref(value);
        pending->done(*pending->bench, std::move(answer));
      },
      new Pending{&bench, done});
}

// Measures how long the main loop was kept from running: a 1 ms timer that fires 73 ms after its
// last run shows a stall of about that length, counts once above the 50 ms goal and may become the
// longest. It keeps running until the application quits, so the time spent draining events after
// the build counts as well.
gboolean tick(gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  const auto now = Clock::now();
  const auto gap = now - bench.last_tick;
  if (gap > std::chrono::milliseconds(50)) ++bench.stalls_over_goal;
  if (gap > bench.longest_stall) {
    bench.longest_stall = gap;
    // This is the end of the gap, not its beginning.
    bench.longest_at = now;
  }
  bench.last_tick = now;
  return G_SOURCE_CONTINUE;
}

// Declared early because report_build and count_events schedule each other.
gboolean count_events(gpointer data);

// Runs with each answer of count_script. While the page's last event is still a log or progress
// one, it asks again in 250 ms; otherwise it prints the results and quits.
void report_build(Bench& bench, std::string counts) {
  // The page may still be working off the queued events; the final one comes last.
  if (counts.find("\"log\"") != std::string::npos ||
      counts.find("\"progress\"") != std::string::npos) {
    g_timeout_add(250, count_events, &bench);
    return;
  }
  const double seconds =
      std::chrono::duration<double>(bench.final_event_arrived - bench.build_started).count();
  // Turns the stored tick count back into a time point; both ends use the steady clock, so they
  // can be subtracted.
  const Clock::time_point sent{Clock::duration(final_event_sent.load())};
  fmt::print(
      "burst: {} engine lines, all events on the page after {:.2f} s (goal at 1,000,000: 10 s); "
      "{} sent, [delivered, last kind] {}\n",
      bench.lines, seconds, events_sent.load(), counts);
  fmt::print(
      "burst: the build sent \"done\" {:.2f} s after the start; it reached the page {:.3f} s "
      "later (goal at 100,000: 1 s)\n",
      std::chrono::duration<double>(sent - bench.build_started).count(),
      std::chrono::duration<double>(bench.final_event_arrived - sent).count());
  // Must run before the exit request, while the page process still has its entry under /proc.
  fmt::print("burst: peak resident memory: window process {:.0f} MiB, page process {:.0f} MiB\n",
             peak_mib("self"), peak_mib(web_process_id()));
  fmt::print(
      "burst: longest gap between 1 ms ticks of the main loop: {:.1f} ms, {:.1f} s after "
      "the start (goal: 50 ms); gaps above 50 ms: {}\n",
      std::chrono::duration<double, std::milli>(bench.longest_stall).count(),
      std::chrono::duration<double>(bench.longest_at - bench.build_started).count(),
      bench.stalls_over_goal);
  bench.host->exit_application(bench.exit_code);
}

// Removes itself after one query. The next is scheduled only once an answer is in, so queries
// never pile up on a busy page.
gboolean count_events(gpointer data) {
  run_script(*static_cast<Bench*>(data), count_script, nullptr, report_build);
  return G_SOURCE_REMOVE;
}

// Polls every 100 ms for the end of the build. The coarse step doesn't distort the results, since
// the times come from stamps taken at the events themselves.
gboolean watch_build(gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  if (*bench.app->building.lock()) return G_SOURCE_CONTINUE;
  g_timeout_add(250, count_events, data);
  return G_SOURCE_REMOVE;
}

void start_burst(Bench& bench, std::string) {
  ::setenv("LRK_ENGINE_COUNTER_LINES", std::to_string(bench.lines).c_str(), 1);
  // Taken before start_prepare, so the cost of starting counts towards the burst.
  bench.build_started = Clock::now();
  if (auto started = lrk::shell::start_prepare(bench.app, bench.host); !started) {
    fail(bench, "the build did not start: " + started.error());
    return;
  }
  // Without this the first gap would run from the clock's epoch. Being set after start_prepare, it
  // also leaves that call out of the stalls.
  bench.last_tick = Clock::now();
  g_timeout_add(1, tick, &bench);
  g_timeout_add(100, watch_build, &bench);
}

void report_round_trip(Bench& bench, std::string answer) {
  fmt::print(
      "round trip over {} calls, in ms (goal: median under 1, 99th percentile under 5):\n  {}\n",
      bench.calls, answer);
  // The build starts only after the subscription has been answered, so the page counts from the
  // first event, and the round trips were timed without a build running.
  run_script(bench, subscribe_script, nullptr, start_burst);
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--calls=", 8) == 0) bench.calls = std::atol(argv[i] + 8);
    if (std::strncmp(argv[i], "--lines=", 8) == 0) bench.lines = std::atol(argv[i] + 8);
  }
  // Must be a writable array: mkdtemp replaces the X's in place.
  char folder_template[] = "/tmp/lrk-bench-bridge-XXXXXX";
  if (::mkdtemp(folder_template) == nullptr) return 1;
  const fs::path folder = folder_template;
  if (auto written = lrk::nupgen::write_sample_game(folder / "packages"); !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  lrk::Paths paths;
  paths.exe_dir = folder;
  paths.data_dir = folder / "data";
  paths.engine_dir = fs::path(LRK_ENGINE_BUNDLE);
  lrk::Config config;
  config.nup = (folder / "packages" / "sample-game-base.nup").string();
  config.update_nup = (folder / "packages" / "sample-game-update.nup").string();
  config.output = (folder / "game").string();
  bench.app = lrk::shell::make_app(paths, config);

  auto context = lrk::window::build_app_context(lrk::window::embedded_frontend_assets());
  if (!context) return 101;
  lrk::window::Builder builder;
  builder.dispatcher([&bench](lrk::window::Call& call) {
    // Answered here, ahead of the launcher's own commands; returning true marks the call as
    // handled.
    if (call.name() == "bench_arrived") {
      bench.final_event_arrived = Clock::now();
      call.resolve("null");
      return true;
    }
    return lrk::shell::dispatch_command(bench.app, std::make_shared<BenchHost>(call.app()), call);
  });
  auto application = builder.build(std::move(*context));
  if (!application) {
    std::fprintf(stderr, "%s\n", application.error().c_str());
    return 101;
  }
  // The handle comes from the built application, so the host can't be set earlier. Scripts run
  // only inside run(), by which time host and view are both in place.
  bench.host = std::make_shared<BenchHost>(application->handle());
  bench.view = application->impl().view;
  // The pages settle first; then the page's own clock times the calls.
  g_timeout_add(
      2000,
      [](gpointer data) -> gboolean {
        auto& b = *static_cast<Bench*>(data);
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        // The key becomes the variable calls that round_trip_script loops over.
        g_variant_builder_add(&arguments, "{sv}", "calls", g_variant_new_int64(b.calls));
        run_script(b, round_trip_script, g_variant_builder_end(&arguments), report_round_trip);
        return G_SOURCE_REMOVE;
      },
      &bench);
  // Blocks until exit_application is called, by report_build with the stored code or by fail with
  // 1.
  const int code = application->run();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  std::fflush(stdout);
  // Ends without running destructors or flushing streams, hence the explicit flush and folder
  // removal just before.
  std::_Exit(code);
}
