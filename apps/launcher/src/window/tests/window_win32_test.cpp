// The launcher window on Windows, driven through the WebView2 test double: the page scheme, the
// page calls and their answers, the refusal of other pages, and the player's message when the
// web view cannot start.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lrk/testing/eventually.hpp"
#include "lrk/testing/temp_dir.hpp"
#include "lrk/window/app_context.hpp"
#include "lrk/window/application.hpp"
#include "lrk/window/frontend_assets.hpp"
#include "message_box_answer.hpp"
#include "placement.hpp"
#include "webview2_double_control.hpp"

namespace lrk::window {
namespace {

using namespace std::chrono_literals;
using lrk::testing::answer_message_box;
using lrk::testing::has_text_with;

// Tests the launcher window on Windows against a WebView2 double, whose lrk_wv2_ functions feed in
// page messages, requests, navigations and process failures and read back what the window did.
// Most tests build an OpenWindow, act through the double, then pump this thread's messages until
// an answer has been posted or a wait has run out. Two start-up tests make the web view
// unavailable instead and answer the resulting message box, one of them in a separate process. The
// remaining tests check placement arithmetic, the drag button and the icon without opening a
// window.
constexpr wchar_t own_page[] = L"lrk://localhost/index.html";

// Runs the main thread's messages until the condition holds or the time is up.
bool pumping_until(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = 10s) {
  return lrk::testing::eventually(
      [&] {
        // PeekMessageW sees only the calling thread's messages, so this must run on the thread
        // that built the window. The queue is emptied before each check, so the condition sees the
        // effect of everything already waiting.
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
          ::TranslateMessage(&message);
          ::DispatchMessageW(&message);
        }
        // A condition that is always false turns this into a plain wait with pumping; the tests
        // use that to show that something does not happen.
        return condition();
      },
      timeout);
}

// Asks twice: a null buffer yields the length without the terminator, hence the extra character
// for the second call, whose result then cuts that character off again.
std::wstring read_text(std::size_t (*read)(wchar_t*, std::size_t)) {
  std::wstring text(read(nullptr, 0) + 1, L'\0');
  text.resize(read(text.data(), text.size()));
  return text;
}

// The same two steps as read_text, written out because this reader also takes an index.
std::wstring posted(std::size_t index) {
  std::wstring text(lrk_wv2_posted(index, nullptr, 0) + 1, L'\0');
  text.resize(lrk_wv2_posted(index, text.data(), text.size()));
  return text;
}

// A response body is counted in bytes and has no terminator, so the string gets exactly the
// reported size and can be compared with a decoded asset.
std::string body() {
  std::string bytes(lrk_wv2_response_body(nullptr, 0), '\0');
  lrk_wv2_response_body(bytes.data(), bytes.size());
  return bytes;
}

// Widens char by char without decoding, which is right only for ASCII such as the asset paths.
std::wstring wide(std::string_view text) { return {text.begin(), text.end()}; }

// The window with the launcher's pages and a dispatcher that knows get_state.
struct OpenWindow {
  // Both lists are declared before app and so outlive it: members are destroyed in reverse order,
  // and a callback during the window's teardown still finds them.
  std::vector<std::string> dispatched;
  std::vector<WindowEvent> events;
  std::optional<Application> app;

  // The callbacks registered here keep this pointer, so an OpenWindow must stay where it was
  // constructed. An empty folder leaves the builder's own choice in place.
  explicit OpenWindow(const std::filesystem::path& data_folder = {}) {
    Builder builder;
    if (!data_folder.empty()) builder.web_data_folder(data_folder);
    builder.on_window_event([this](const AppHandle&, std::string_view label, WindowEvent event) {
      if (label == "main") events.push_back(event);
    });
    builder.dispatcher([this](Call& call) {
      // The name is recorded before it is judged, so commands the dispatcher turns down show up in
      // the list too. Returning false is what leads to the "not found" answer.
      dispatched.push_back(call.name());
      if (call.name() != "get_state") return false;
      call.resolve(R"({"ready":true})");
      return true;
    });
    auto built = builder.build(make_app_context(embedded_frontend_assets()));
    // A constructor cannot use ASSERT_TRUE, which returns from the function; a failed build
    // therefore leaves app empty and each test asserts it before going on.
    EXPECT_TRUE(built) << (built ? "" : built.error());
    if (built) app.emplace(std::move(*built));
  }
};

TEST(WebView2Window, ServesTheEmbeddedPagesUnderTheirOwnOrigin) {
  OpenWindow window;
  ASSERT_TRUE(window.app);
  wchar_t scheme[16] = {};
  bool secure = false;
  bool authority = false;
  ASSERT_TRUE(lrk_wv2_scheme(scheme, 16, &secure, &authority));
  EXPECT_EQ(std::wstring(scheme), L"lrk");
  EXPECT_TRUE(secure);
  EXPECT_TRUE(authority);
  EXPECT_EQ(read_text(lrk_wv2_source), own_page);
  ASSERT_EQ(lrk_wv2_script_count(), 1u);
  std::wstring script(lrk_wv2_script(0, nullptr, 0) + 1, L'\0');
  lrk_wv2_script(0, script.data(), script.size());
  EXPECT_NE(script.find(L"__LRK_BRIDGE__"), std::wstring::npos);

  const FrontendAssets assets = embedded_frontend_assets();
  // Decoded here so that the served body can be compared byte for byte with the page. The address
  // /setup?step=2 must give this same page.
  const auto shell = decode_asset(*assets.find("/index.html"));
  ASSERT_TRUE(shell);
  // The page itself, and what the fallbacks lead to, come with the page policy.
  for (const wchar_t* uri :
       {L"lrk://localhost/", L"lrk://localhost/index.html", L"lrk://localhost/setup?step=2"}) {
    SCOPED_TRACE(std::string(uri, uri + std::wcslen(uri)));
    ASSERT_EQ(lrk_wv2_request(uri), 200);
    const std::wstring headers = read_text(lrk_wv2_response_headers);
    EXPECT_NE(headers.find(L"Content-Type: text/html"), std::wstring::npos);
    // The leading line break shows that the policy starts a header line of its own rather than
    // being part of another value.
    EXPECT_NE(headers.find(L"\r\nContent-Security-Policy: default-src 'self';"),
              std::wstring::npos);
    EXPECT_NE(headers.find(L"script-src 'self' 'sha256-"), std::wstring::npos);
    EXPECT_EQ(body(), std::string(shell->begin(), shell->end()));
  }
  // A module script runs only with a script type; it carries no policy of its own.
  const auto script_file = std::ranges::find_if(
      assets.files(), [](const AssetFile& file) { return file.path.ends_with(".js"); });
  ASSERT_NE(script_file, assets.files().end());
  ASSERT_EQ(lrk_wv2_request((L"lrk://localhost" + wide(script_file->path)).c_str()), 200);
  // Compares the whole header text, so an added policy header would fail here.
  EXPECT_EQ(read_text(lrk_wv2_response_headers), L"Content-Type: text/javascript");
  EXPECT_EQ(body().size(), script_file->decoded_size);

  // Another host under the scheme is no page of ours; other addresses are never shown.
  EXPECT_EQ(lrk_wv2_request(L"lrk://localhost.evil/index.html"), 404);
  // The refused navigation must also leave the source unchanged, which the next check shows.
  EXPECT_FALSE(lrk_wv2_navigate(L"https://example.com/"));
  EXPECT_EQ(read_text(lrk_wv2_source), own_page);
  EXPECT_TRUE(lrk_wv2_navigate(L"lrk://localhost/index.html"));
}

TEST(WebView2Window, CallsOfOwnPagesReachTheDispatcherAndAreAnswered) {
  OpenWindow window;
  ASSERT_TRUE(window.app);
  struct Case {
    const wchar_t* message;
    const wchar_t* answer;
  };
  // Each message is the call's id, a line break and the JSON call; the id returns in the answer.
  // The cases cover a resolved command, an unknown one, a window command that is not allowed, a
  // subscription answered with its handler number, and an allowed window query.
  const Case cases[] = {
      {L"7\n{\"cmd\":\"get_state\",\"args\":{}}",
       L"{\"id\":7,\"answer\":{\"ok\":true,\"value\":{\"ready\":true}}}"},
      {L"8\n{\"cmd\":\"no_such_command\"}",
       L"{\"id\":8,\"answer\":{\"ok\":false,\"error\":\"Command no_such_command not found\"}}"},
      {L"9\n{\"cmd\":\"plugin:window|set_title\",\"args\":{\"title\":\"x\"}}",
       L"{\"id\":9,\"answer\":{\"ok\":false,\"error\":\"Command plugin:window|set_title not "
       L"allowed by ACL\"}}"},
      {L"10\n{\"cmd\":\"plugin:event|listen\",\"args\":{\"event\":\"game\",\"handler\":3}}",
       L"{\"id\":10,\"answer\":{\"ok\":true,\"value\":3}}"},
      {L"11\n{\"cmd\":\"plugin:window|is_maximized\",\"args\":{}}",
       L"{\"id\":11,\"answer\":{\"ok\":true,\"value\":false}}"},
  };
  // Counts the answers due so far, and so is also the index of the next post: after the first
  // message it is 1 and the answer is at index 0.
  std::size_t expected = 0;
  for (const auto& c : cases) {
    lrk_wv2_message(own_page, c.message);
    ++expected;
    ASSERT_TRUE(pumping_until([&] { return lrk_wv2_posted_count() >= expected; }));
    EXPECT_EQ(posted(expected - 1), c.answer);
  }
  // The three plugin: commands are missing here because they are answered without reaching the
  // dispatcher.
  EXPECT_EQ(window.dispatched, (std::vector<std::string>{"get_state", "no_such_command"}));

  // The subscription made above gets the event; other events go nowhere.
  window.app->handle().emit("pads", "[]");
  // Sent after "pads", so if that event had been posted it would take the index checked below.
  window.app->handle().emit("game", R"({"running":true})");
  ASSERT_TRUE(pumping_until([&] { return lrk_wv2_posted_count() > expected; }));
  // The event lists the subscribed handlers, here 3 from call 10, and carries the payload as a
  // JSON string, hence the escaped quotes.
  EXPECT_EQ(posted(expected), L"{\"events\":[[[3],\"{\\\"running\\\":true}\"]]}");

  // A new document starts without the old one's subscriptions.
  ASSERT_TRUE(lrk_wv2_navigate(own_page));
  window.app->handle().emit("game", "{}");
  pumping_until([] { return false; }, 200ms);
  // Five answers and one event make six posts; the event after the navigation must not add a
  // seventh.
  EXPECT_EQ(lrk_wv2_posted_count(), expected + 1);
}

TEST(WebView2Window, KeepsTheWebViewsFilesInTheFolderItIsGiven) {
  lrk::testing::TempDir data;
  const std::filesystem::path folder = data.path() / "webview";
  OpenWindow window(folder);
  ASSERT_TRUE(window.app);
  EXPECT_EQ(read_text(lrk_wv2_user_data_folder), folder.native());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(WebView2Window, APageProcessThatEndsIsReloadedAndAnEndedBrowserBringsANewView) {
  OpenWindow window;
  ASSERT_TRUE(window.app);
  // Taken as a baseline, because the checks below compare against it rather than against a fixed
  // number.
  const int environments = lrk_wv2_environments();
  constexpr int browser_exited = 0;
  constexpr int page_exited = 1;
  constexpr int gpu_exited = 6;

  // The runtime restarts its other processes by itself.
  lrk_wv2_fail_process(gpu_exited);
  pumping_until([] { return false; }, 200ms);
  EXPECT_EQ(lrk_wv2_reloads(), 0);
  EXPECT_EQ(lrk_wv2_environments(), environments);

  lrk_wv2_fail_process(page_exited);
  EXPECT_EQ(lrk_wv2_reloads(), 1);
  EXPECT_EQ(read_text(lrk_wv2_source), own_page);

  lrk_wv2_fail_process(browser_exited);
  // Unlike the reload above, which is checked at once, the replacement view is awaited by pumping
  // messages.
  ASSERT_TRUE(pumping_until([&] { return lrk_wv2_environments() == environments + 1; }));
  ASSERT_TRUE(lrk_wv2_view_open());
  EXPECT_EQ(read_text(lrk_wv2_source), own_page);
  EXPECT_EQ(lrk_wv2_script_count(), 1u);
  // The new view's pages are served and answered like the first one's.
  EXPECT_EQ(lrk_wv2_request(own_page), 200);
  lrk_wv2_message(own_page, L"7\n{\"cmd\":\"get_state\",\"args\":{}}");
  ASSERT_TRUE(pumping_until([] { return lrk_wv2_posted_count() >= 1; }));
  EXPECT_EQ(posted(0), L"{\"id\":7,\"answer\":{\"ok\":true,\"value\":{\"ready\":true}}}");

  // Pages that keep failing are not brought back for ever.
  lrk_wv2_fail_process(page_exited);
  lrk_wv2_fail_process(page_exited);
  // Two more failures leave the count at 1, so at most one of them was answered with a reload.
  EXPECT_EQ(lrk_wv2_reloads(), 1);
}

TEST(Win32WindowPlacement, FirstSizeAndCentreFollowTheMonitorItOpensOn) {
  struct Case {
    const char* name;
    RECT work;
    RECT placed;
    UINT dpi;
    bool centered;
    RECT expected;
  };
  // At 144 dpi 1000 by 600 becomes 1500 by 900. Centred in a work area 2560 wide starting at
  // -2560, the left edge is -2560 + (2560 - 1500) / 2 = -2030, and the top is (1400 - 900) / 2 =
  // 250. Uncentred at 120 dpi the corner 30, 40 stays and 1250 by 750 is added, giving 1280, 790.
  const Case cases[] = {
      {"primary at 100 %", {0, 0, 1920, 1040}, {10, 10, 0, 0}, 96, true, {460, 220, 1460, 820}},
      {"left of the primary at 150 %",
       {-2560, 0, 0, 1400},
       {-2500, 40, 0, 0},
       144,
       true,
       {-2030, 250, -530, 1150}},
      {"not centred keeps the system's corner",
       {0, 0, 1920, 1040},
       {30, 40, 0, 0},
       120,
       false,
       {30, 40, 1280, 790}},
      {"unknown scale counts as 100 %",
       {0, 0, 1920, 1040},
       {0, 0, 0, 0},
       0,
       true,
       {460, 220, 1460, 820}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RECT got = first_placement(c.work, c.placed, c.dpi, 1000, 600, c.centered);
    EXPECT_EQ(got.left, c.expected.left);
    EXPECT_EQ(got.top, c.expected.top);
    EXPECT_EQ(got.right, c.expected.right);
    EXPECT_EQ(got.bottom, c.expected.bottom);
  }
}

TEST(Win32WindowDrag, FollowsThePrimaryButtonOfASwappedMouse) {
  // The virtual key codes name physical buttons when the key state is read asynchronously, so a
  // swapped mouse has its primary button at VK_RBUTTON.
  EXPECT_EQ(primary_button_key(false), VK_LBUTTON);
  EXPECT_EQ(primary_button_key(true), VK_RBUTTON);
}

TEST(WebView2Window, CallsFromOtherPagesAreRefusedWithoutAnAnswer) {
  OpenWindow window;
  ASSERT_TRUE(window.app);
  // Each source differs from the own page in one telling way: another scheme, a host that merely
  // begins with localhost, and the right host with a port.
  for (const wchar_t* source :
       {L"https://example.com/", L"lrk://localhost.evil/index.html", L"lrk://localhost:8080/"}) {
    lrk_wv2_message(source, L"1\n{\"cmd\":\"get_state\",\"args\":{}}");
  }
  // A message of our page without the call's id has nobody to answer either.
  lrk_wv2_message(own_page, L"{\"cmd\":\"get_state\",\"args\":{}}");
  // Gives a wrongly accepted call time to reach the dispatcher or post an answer before both are
  // found empty.
  pumping_until([] { return false; }, 300ms);
  EXPECT_TRUE(window.dispatched.empty());
  EXPECT_EQ(lrk_wv2_posted_count(), 0u);
}

TEST(DefaultWindowIcon, IsIcon32512OfTheProgramInRgbaRowsTopDown) {
  const AppContext context = make_app_context(FrontendAssets());
  ASSERT_TRUE(context.default_window_icon);
  const Icon& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, ::GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(icon.height, ::GetSystemMetrics(SM_CYICON));
  ASSERT_EQ(icon.rgba.size(), static_cast<std::size_t>(icon.width) * icon.height * 4);
  const auto pixel = [&](int x, int y) {
    // Four bytes per pixel, rows from the top: in an icon 32 wide, pixel (2, 2) starts at (2 * 32
    // + 2) * 4 = 264. Red at the top left thus checks both the row order and the channel order, as
    // swapped channels would read as blue.
    const auto at = (static_cast<std::size_t>(y) * icon.width + x) * 4;
    return std::vector<int>(icon.rgba.begin() + static_cast<std::ptrdiff_t>(at),
                            icon.rgba.begin() + static_cast<std::ptrdiff_t>(at + 4));
  };
  // The program's icon: red top left, green top right, transparent below.
  EXPECT_EQ(pixel(2, 2), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(icon.width - 3, 2), (std::vector<int>{0, 255, 0, 255}));
  // Only the alpha is compared, since the colour of a transparent pixel does not matter.
  EXPECT_EQ(pixel(2, icon.height - 3)[3], 0);
}

// The top-level window of this process with this class and title, or null.
HWND find_own_window(const wchar_t* type, const wchar_t* title) {
  HWND found = ::FindWindowW(type, title);
  // Stays 0 when no window was found, and no running program has process id 0, so the comparison
  // then yields null.
  DWORD owner = 0;
  ::GetWindowThreadProcessId(found, &owner);
  return owner == ::GetCurrentProcessId() ? found : nullptr;
}

TEST(WebView2Window, TheFileDialogAnswersNullWhenThePlayerCancels) {
  OpenWindow window;
  ASSERT_TRUE(window.app);
  // The dialog is modal on this thread; the player is played from another.
  std::thread player([] {
    HWND dialog = nullptr;
    // Polls because the dialog appears only after the message below has been handled. The class
    // #32770 is the system's dialog class, and the title must match the one in the call.
    lrk::testing::eventually([&] {
      dialog = find_own_window(L"#32770", L"Pick the game");
      return dialog != nullptr;
    });
    // Posted rather than sent, so this thread does not wait for the dialog; WM_COMMAND with
    // IDCANCEL is what the Cancel button produces.
    if (dialog != nullptr) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  lrk_wv2_message(own_page,
                  L"4\n{\"cmd\":\"plugin:dialog|open\",\"args\":{\"options\":{\"title\":"
                  L"\"Pick the game\",\"multiple\":false,\"directory\":false,\"filters\":[{"
                  L"\"name\":\"NUP\",\"extensions\":[\"nup\"]}]}}}");
  // The result is kept and asserted only after the join: a failing ASSERT returns from the test,
  // and destroying a thread that is still joinable ends the program.
  const bool answered = pumping_until([] { return lrk_wv2_posted_count() >= 1; }, 30s);
  player.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(posted(0), L"{\"id\":4,\"answer\":{\"ok\":true,\"value\":null}}");
}

TEST(WebView2Window, RunEndsWithTheRequestedCodeOrWhenTheWindowCloses) {
  {
    // The inner block destroys this window before the second one is built.
    OpenWindow window;
    ASSERT_TRUE(window.app);
    // Requested before run starts, so the code has to be kept until run can return it.
    window.app->handle().exit_application(3);
    EXPECT_EQ(window.app->run(), 3);
  }
  OpenWindow window;
  ASSERT_TRUE(window.app);
  // The title bar's close button: the hook hears the request, and the window and the run end.
  lrk_wv2_message(own_page, L"5\n{\"cmd\":\"plugin:window|close\",\"args\":{\"label\":\"main\"}}");
  EXPECT_EQ(window.app->run(), 0);
  EXPECT_FALSE(lrk_wv2_view_open());
  ASSERT_FALSE(window.events.empty());
  EXPECT_EQ(window.events.back(), WindowEvent::Destroyed);
  // The close request is reported exactly once, and Destroyed is the last event the hook hears.
  EXPECT_EQ(std::ranges::count(window.events, WindowEvent::CloseRequested), 1);
}

TEST(WebView2Window, AMissingRuntimeEndsWithAMessageForThePlayer) {
  lrk_wv2_set_runtime_missing(true);
  // Filled by the starting thread and read only after the join, so it needs no lock.
  std::optional<Result<Application>> built;
  // The start-up waits for the player's OK; the test plays the player from here.
  std::thread starting([&] { built.emplace(Builder().build(make_app_context(FrontendAssets()))); });
  const auto texts = answer_message_box(::GetCurrentProcessId());
  starting.join();
  // The switch belongs to the double and not to this test's window, so it is reset before any
  // assertion can leave the test early.
  lrk_wv2_set_runtime_missing(false);
  EXPECT_TRUE(has_text_with(texts, L"WebView2 Runtime is not installed")) << texts.size();
  ASSERT_TRUE(built);
  ASSERT_FALSE(*built);
  EXPECT_NE(built->error().find("WebView2 Runtime is not installed"), std::string::npos);
}

TEST(WebView2Window, AMissingLoaderEndsTheProgramWithAMessageForThePlayer) {
  // The start program lies in a folder without WebView2Loader.dll.
  std::wstring command = L"\"" + std::filesystem::path(LRK_WINDOW_START_PROBE).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  const auto texts = answer_message_box(process.dwProcessId);
  // The probe can exit only once its message box has been answered, so the wait comes after that;
  // the exit code is final only when the process has ended.
  ASSERT_EQ(::WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_TRUE(has_text_with(texts, L"WebView2Loader.dll is missing")) << texts.size();
  // The probe returns 101 when build gives an error, so the failure came back to its main as a
  // result instead of ending the process midway.
  EXPECT_EQ(code, 101u);
}

}  // namespace
}  // namespace lrk::window
