// The WebView2 view of window "main": the runtime found through WebView2Loader.dll beside the
// program, the lrk: scheme registered and served from the embedded files, the bridge script at
// document start, and the page calls over the web-message channel.
#include <fmt/format.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "application_impl.hpp"
#include "lrk/os/known_folders.hpp"

namespace lrk::window {

namespace {

using Impl = Application::Impl;
using win32::ComRef;
using win32::CoString;

constexpr wchar_t loader_name[] = L"WebView2Loader.dll";

// The texts for the player when the web view cannot start.
constexpr std::string_view loader_missing_text =
    "Larkspur cannot open its window because WebView2Loader.dll is missing from its folder. "
    "Reinstall Larkspur to restore it.";
constexpr std::string_view runtime_missing_text =
    "Larkspur cannot open its window because the Microsoft Edge WebView2 Runtime is not "
    "installed. Install the WebView2 Runtime from Microsoft, then start Larkspur again.";

std::string web_view_failed_text(HRESULT error) {
  return fmt::format(
      "Larkspur cannot open its window because the web view could not be started (error "
      "0x{:08X}).",
      static_cast<unsigned long>(error));
}

LPWSTR co_copy(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = L'\0';
  return copy;
}

// Reference counting for the option objects below, which the runtime holds while it starts.
template <class Self>
class Counted {
 public:
  ULONG add() { return ++m_references; }
  ULONG release(Self* self) {
    const ULONG left = --m_references;
    if (left == 0) delete self;
    return left;
  }

 private:
  std::atomic<ULONG> m_references{1};
};

// The page scheme: secure, with a host part ("lrk://localhost/..."), reachable from its own
// origin only.
class SchemeRegistration final : public wv2::ICoreWebView2CustomSchemeRegistration {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == wv2::iid_custom_scheme_registration) {
      *out = static_cast<wv2::ICoreWebView2CustomSchemeRegistration*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_count.add(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_count.release(this); }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = co_copy(L"lrk");
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    *secure = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *origins = static_cast<LPWSTR*>(::CoTaskMemAlloc(sizeof(LPWSTR)));
    if (*origins == nullptr) return E_OUTOFMEMORY;
    const std::wstring own = win32::to_wide(page_origin);
    (*origins)[0] = co_copy(own);
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_ACCESSDENIED; }

 private:
  friend class Counted<SchemeRegistration>;
  ~SchemeRegistration() = default;
  Counted<SchemeRegistration> m_count;
};

// The environment options: nothing set but the page scheme.
class EnvironmentOptions final : public wv2::ICoreWebView2EnvironmentOptions,
                                 public wv2::ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions() { m_scheme.reset(new SchemeRegistration()); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == wv2::iid_environment_options) {
      *out = static_cast<wv2::ICoreWebView2EnvironmentOptions*>(this);
    } else if (iid == wv2::iid_environment_options4) {
      *out = static_cast<wv2::ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    m_count.add();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_count.add(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_count.release(this); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override {
    return E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_ACCESSDENIED; }
  // The oldest runtime with the interfaces that the window uses.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    *value = co_copy(L"86.0.616.0");
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_ACCESSDENIED;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, wv2::ICoreWebView2CustomSchemeRegistration*** registrations) override {
    auto* list = static_cast<wv2::ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(sizeof(wv2::ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    list[0] = m_scheme.get();
    list[0]->AddRef();
    *registrations = list;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, wv2::ICoreWebView2CustomSchemeRegistration**) override {
    return E_ACCESSDENIED;
  }

 private:
  friend class Counted<EnvironmentOptions>;
  ~EnvironmentOptions() = default;
  Counted<EnvironmentOptions> m_count;
  ComRef<wv2::ICoreWebView2CustomSchemeRegistration> m_scheme;
};

// Runs the message loop until `done` holds: the runtime answers its asynchronous calls through
// it. False when the loop was told to quit meanwhile.
bool pump_until(const bool& done) {
  MSG message{};
  while (!done) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return true;
}

std::string utf8_of(std::wstring_view text) { return win32::to_utf8(text); }

// The path of a page address of our origin, without query or fragment.
std::string_view request_path(std::string_view uri) {
  std::string_view path = uri.substr(std::min(uri.size(), page_origin.size()));
  return path.substr(0, path.find_first_of("?#"));
}

// What brings the pages back after one of the runtime's processes failed. A browser process that
// ended takes the view with it: only a new environment and view bring the pages back. A page
// process that ended leaves an error page, which a reload replaces. The runtime restarts the other
// processes by itself, and a page that does not answer for a while may still come back. A few
// recoveries at most, so that pages that always fail do not spin.
enum class Recovery { None, Reload, Recreate };
constexpr int max_recoveries = 3;

Recovery recovery_after(wv2::ProcessFailedKind kind, int recoveries_so_far) {
  if (recoveries_so_far >= max_recoveries) return Recovery::None;
  switch (kind) {
    case wv2::browser_process_exited:
      return Recovery::Recreate;
    case wv2::render_process_exited:
      return Recovery::Reload;
    default:
      return Recovery::None;
  }
}

bool is_page_call_id(std::string_view id) {
  return !id.empty() && id.size() <= 15 &&
         std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Status Application::Impl::create_environment() {
  const auto program = os::current_program_path();
  const std::filesystem::path folder =
      program ? program->parent_path() : std::filesystem::current_path();
  auto library = os::DynamicLibrary::open(folder / loader_name);
  if (!library) {
    std::fprintf(stderr, "Larkspur: %ls: %s\n", loader_name, library.error().c_str());
    return fail_with_message_box(std::string(loader_missing_text));
  }
  auto create = library->symbol<wv2::CreateEnvironmentWithOptions>(wv2::create_environment_entry);
  if (!create) {
    std::fprintf(stderr, "Larkspur: %ls: %s\n", loader_name, create.error().c_str());
    return fail_with_message_box(std::string(loader_missing_text));
  }
  loader.emplace(std::move(*library));

  bool done = false;
  HRESULT outcome = E_FAIL;
  auto handler =
      win32::make_callback<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                           wv2::ICoreWebView2Environment*>(
          wv2::iid_environment_completed, [&](HRESULT error, wv2::ICoreWebView2Environment* made) {
            outcome = error;
            if (SUCCEEDED(error) && made != nullptr)
              environment = ComRef<wv2::ICoreWebView2Environment>::share(made);
            done = true;
            return S_OK;
          });
  ComRef<wv2::ICoreWebView2EnvironmentOptions> options;
  *options.put() = new EnvironmentOptions();
  // The installed runtime. Its data goes where we say: by default the runtime would make a
  // folder beside the program, inside the release folder that updates replace.
  const wchar_t* data_folder = nullptr;
  if (!web_data_folder.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(web_data_folder, ignored);
    data_folder = web_data_folder.c_str();
  }
  const HRESULT started = (*create)(nullptr, data_folder, options.get(), handler.get());
  if (FAILED(started)) {
    outcome = started;
  } else if (!pump_until(done)) {
    outcome = E_ABORT;
  }
  if (SUCCEEDED(outcome) && !environment) outcome = E_POINTER;
  if (outcome == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    return fail_with_message_box(std::string(runtime_missing_text));
  }
  if (FAILED(outcome)) return fail_with_message_box(web_view_failed_text(outcome));
  return {};
}

Status Application::Impl::create_view() {
  const WindowConfig& cfg = *config;
  bool done = false;
  HRESULT outcome = E_FAIL;
  auto handler =
      win32::make_callback<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           wv2::ICoreWebView2Controller*>(
          wv2::iid_controller_completed, [&](HRESULT error, wv2::ICoreWebView2Controller* made) {
            outcome = error;
            if (SUCCEEDED(error) && made != nullptr)
              controller = ComRef<wv2::ICoreWebView2Controller>::share(made);
            done = true;
            return S_OK;
          });
  const HRESULT started = environment->CreateCoreWebView2Controller(window, handler.get());
  if (FAILED(started)) {
    outcome = started;
  } else if (!pump_until(done)) {
    outcome = E_ABORT;
  }
  if (SUCCEEDED(outcome) && controller) controller->get_CoreWebView2(view.put());
  if (SUCCEEDED(outcome) && !view) outcome = E_POINTER;
  if (FAILED(outcome)) return fail_with_message_box(web_view_failed_text(outcome));

  // Until the page paints, the view shows the window's background colour.
  ComRef<wv2::ICoreWebView2Controller2> colored;
  if (SUCCEEDED(controller->QueryInterface(wv2::iid_controller2,
                                           reinterpret_cast<void**>(colored.put())))) {
    colored->put_DefaultBackgroundColor(wv2::Color{cfg.background.alpha, cfg.background.red,
                                                   cfg.background.green, cfg.background.blue});
  }

  ComRef<wv2::ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    const BOOL tools = devtools() ? TRUE : FALSE;
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDevToolsEnabled(tools);
    // Only development builds offer the page's menu, whose point is the inspector.
    settings->put_AreDefaultContextMenusEnabled(tools);
    settings->put_IsZoomControlEnabled(cfg.zoom_hotkeys ? TRUE : FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
  }

  wv2::EventToken token;
  // Navigation stays inside the embedded pages; a new document starts without the old one's
  // subscriptions and answers.
  view->add_NavigationStarting(
      win32::make_callback<wv2::NavigationStartingHandler, wv2::ICoreWebView2*,
                           wv2::ICoreWebView2NavigationStartingEventArgs*>(
          wv2::iid_navigation_starting,
          [this](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) {
            CoString uri;
            args->get_Uri(uri.put());
            if (!is_own_page(utf8_of(uri.view()).c_str())) {
              args->put_Cancel(TRUE);
              return S_OK;
            }
            ++document;
            replies.clear();
            forget_page();
            return S_OK;
          })
          .get(),
      &token);
  // New windows are refused: handled, with no window given.
  view->add_NewWindowRequested(
      win32::make_callback<wv2::NewWindowRequestedHandler, wv2::ICoreWebView2*,
                           wv2::ICoreWebView2NewWindowRequestedEventArgs*>(
          wv2::iid_new_window_requested,
          [](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  // Geolocation, notifications, camera, clipboard and the like: the pages ask for none of them.
  view->add_PermissionRequested(
      win32::make_callback<wv2::PermissionRequestedHandler, wv2::ICoreWebView2*,
                           wv2::ICoreWebView2PermissionRequestedEventArgs*>(
          wv2::iid_permission_requested,
          [](wv2::ICoreWebView2*, wv2::ICoreWebView2PermissionRequestedEventArgs* args) {
            args->put_State(wv2::permission_deny);
            return S_OK;
          })
          .get(),
      &token);
  view->add_WebResourceRequested(
      win32::make_callback<wv2::WebResourceRequestedHandler, wv2::ICoreWebView2*,
                           wv2::ICoreWebView2WebResourceRequestedEventArgs*>(
          wv2::iid_web_resource_requested,
          [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
            serve_request(args);
            return S_OK;
          })
          .get(),
      &token);
  view->add_ProcessFailed(
      win32::make_callback<wv2::ProcessFailedHandler, wv2::ICoreWebView2*,
                           wv2::ICoreWebView2ProcessFailedEventArgs*>(
          wv2::iid_process_failed,
          [this](wv2::ICoreWebView2*, wv2::ICoreWebView2ProcessFailedEventArgs* args) {
            wv2::ProcessFailedKind kind{};
            if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            std::fprintf(stderr, "Larkspur: a process of the web view failed (kind %d)\n",
                         static_cast<int>(kind));
            const Recovery recovery = recovery_after(kind, recoveries);
            if (recovery == Recovery::None) return S_OK;
            ++recoveries;
            forget_page();
            if (recovery == Recovery::Reload) {
              view->Reload();
            } else {
              // Not from inside the view's own event: the view is replaced once it has returned.
              ::PostMessageW(window, recreate_view_message, 0, 0);
            }
            return S_OK;
          })
          .get(),
      &token);
  view->AddWebResourceRequestedFilter(L"lrk:*", wv2::web_resource_context_all);
  view->add_WebMessageReceived(
      win32::make_callback<wv2::WebMessageReceivedHandler, wv2::ICoreWebView2*,
                           wv2::ICoreWebView2WebMessageReceivedEventArgs*>(
          wv2::iid_web_message_received,
          [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
            on_web_message(args);
            return S_OK;
          })
          .get(),
      &token);

  // The bridge is in place before the first page's scripts run.
  bool script_added = false;
  auto added =
      win32::make_callback<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                           HRESULT, LPCWSTR>(wv2::iid_add_script_completed, [&](HRESULT, LPCWSTR) {
        script_added = true;
        return S_OK;
      });
  const std::wstring script = win32::to_wide(bridge_script());
  if (FAILED(view->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get())) ||
      !pump_until(script_added)) {
    return fail("the page bridge could not be registered");
  }

  fit_view();
  controller->put_IsVisible(TRUE);
  const std::wstring first = win32::to_wide(fmt::format("{}/{}", page_origin, cfg.url));
  view->Navigate(first.c_str());
  return {};
}

void Application::Impl::recreate_view() {
  if (window == nullptr || window_gone) return;
  replies.clear();
  if (controller) controller->Close();
  view.reset();
  controller.reset();
  environment.reset();
  // The failure texts were shown to the player already; a window without pages is of no use.
  if (!create_environment() || !create_view()) ::DestroyWindow(window);
}

void Application::Impl::serve_request(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<wv2::ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  CoString address;
  request->get_Uri(address.put());
  const std::string uri = utf8_of(address.view());

  int status = 404;
  const wchar_t* reason = L"Not Found";
  std::wstring headers;
  std::vector<std::uint8_t> body;
  // Only the one origin exists; any other host under the scheme is refused.
  if (is_own_page(uri.c_str())) {
    auto served = serve_file(context.assets, request_path(uri), context.config.csp);
    if (served) {
      status = 200;
      reason = L"OK";
      headers = L"Content-Type: " + win32::to_wide(served->content_type);
      if (served->content_security_policy) {
        headers +=
            L"\r\nContent-Security-Policy: " + win32::to_wide(*served->content_security_policy);
      }
      body = std::move(served->body);
    } else {
      std::fprintf(stderr, "Larkspur: %s\n", served.error().c_str());
    }
  }
  ComRef<IStream> content;
  content.reset(::SHCreateMemStream(body.data(), static_cast<UINT>(body.size())));
  ComRef<wv2::ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment->CreateWebResourceResponse(content.get(), status, reason,
                                                       headers.c_str(), response.put()))) {
    args->put_Response(response.get());
  }
}

void Application::Impl::on_web_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source;
  args->get_Source(source.put());
  // Every document of the view can post; only the embedded pages may call commands. Navigation
  // never leaves them, so this refuses nothing in normal use, and nothing is sent back.
  if (!is_own_page(utf8_of(source.view()).c_str())) {
    std::fprintf(stderr, "Larkspur: a command call from another page was refused\n");
    return;
  }
  CoString message;
  if (FAILED(args->TryGetWebMessageAsString(message.put()))) return;
  const std::string text = utf8_of(message.view());
  // "<id>\n<command message>": without an id there is nobody to answer.
  const auto newline = text.find('\n');
  if (newline == std::string::npos || !is_page_call_id(std::string_view(text).substr(0, newline))) {
    return;
  }
  const std::uint64_t id = next_reply++;
  replies.emplace(id, PendingReply{text.substr(0, newline), document});
  run_page_message(std::string_view(text).substr(newline + 1),
                   std::make_unique<detail::QueuedReply>(shared, id));
}

void Application::Impl::post_to_page(const std::string& text) {
  if (!view) return;
  CoString source;
  view->get_Source(source.put());
  if (!is_own_page(utf8_of(source.view()).c_str())) return;
  view->PostWebMessageAsString(win32::to_wide(text).c_str());
}

}  // namespace lrk::window
