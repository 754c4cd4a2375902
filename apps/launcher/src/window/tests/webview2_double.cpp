// A test double of WebView2Loader.dll: the loader's entry point and enough of the runtime's
// objects to drive the launcher window without a browser. Navigation, page requests and page
// messages happen when the test asks for them, through webview2_double_control.hpp.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "webview2.hpp"
#include "webview2_double_control.hpp"

namespace wv2 = lrk::window::wv2;
using lrk::window::win32::ComRef;

namespace {

// Reference counting shared by every object of the double.
template <class Interface>
class Object : public Interface {
 public:
  // Release deletes through this base, so the destructor must be virtual for the derived object's
  // strings and ComRefs to be freed.
  virtual ~Object() = default;
  // The count is a plain integer, not an atomic one: the objects belong to the main thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the member is gone once the object has deleted itself.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Shared body of the QueryInterface overrides: each class passes the ids it answers to, and
  // IUnknown is accepted for all of them. One pointer serves every listed id, so the ids must
  // belong to Interface or its bases.
  HRESULT answer(REFIID iid, void** out, std::initializer_list<GUID> known) {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || std::ranges::find(known, iid) != known.end()) {
      *out = static_cast<Interface*>(this);
      // The caller receives a reference of its own and must release it.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  // Starts at 1, the creator's reference, which either adopt or an out parameter takes over.
  ULONG m_references = 1;
};

// Takes over the reference a new object is born with. The pointer is written through put(), as a
// QueryInterface result would be, so there is no extra AddRef and the count stays 1.
template <class T>
ComRef<T> adopt(T* object) {
  ComRef<T> made;
  *made.put() = object;
  return made;
}

// Strings handed out through COM are freed by the receiver with CoTaskMemFree, so they must come
// from the matching allocator. The extra element holds the terminator: "GET" takes four.
LPWSTR co_copy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = L'\0';
  return copy;
}

// Returns the full length even when the text is cut, so a caller can pass null to learn the size
// first. "abcdef" with size 4 writes "abc" and a terminator and returns 6; a null buffer or size 0
// writes nothing.
std::size_t copy_out(const std::wstring& text, wchar_t* out, std::size_t size) {
  if (out != nullptr && size > 0) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = L'\0';
  }
  return text.size();
}

// "*" in a filter matches any run of characters.
bool matches(std::wstring_view pattern, std::wstring_view text) {
  // A used-up pattern matches only used-up text, so a filter has to cover the whole address and
  // not just its beginning.
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    // Tries each possible length for the star, including none and all of the text, hence <=. For
    // "a*c" on "abbc", the star is tried against "", "b" and then "bb", after which "c" matches
    // the rest.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  // Other characters, "?" included, stand for themselves and are compared with case.
  return !text.empty() && pattern.front() == text.front() &&
         matches(pattern.substr(1), text.substr(1));
}

// The interfaces' methods have to be overridden before a class can be instantiated. Those the
// double does not model answer E_NOTIMPL, so code that starts to rely on one gets a failure
// instead of a silent success.
#define LRK_UNUSED_METHOD(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }
// Covers both halves of an event that cannot be subscribed to. Events with a working add_ method
// spell it out and use LRK_UNUSED_METHOD for the removal alone.
#define LRK_UNUSED_EVENT(name)                               \
  LRK_UNUSED_METHOD(add_##name, IUnknown*, wv2::EventToken*) \
  LRK_UNUSED_METHOD(remove_##name, wv2::EventToken)

// Holds what the window answered to a page request. The fields are public because the control
// functions read them directly, without going through COM.
class Response final : public Object<wv2::ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* body, int code, std::wstring fields)
      : content(ComRef<IStream>::share(body)), status(code), headers(std::move(fields)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_web_resource_response});
  }
  // Shared with whoever made the stream, not copied, and may be empty for an answer without a
  // body.
  ComRef<IStream> content;
  int status;
  std::wstring headers;
};

// The page request as the handlers see it: an address that cannot be changed, and GET as the fixed
// method.
class Request final : public Object<wv2::ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_web_resource_request});
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_copy(m_uri);
    return S_OK;
  }
  LRK_UNUSED_METHOD(put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = co_copy(L"GET");
    return S_OK;
  }

 private:
  std::wstring m_uri;
};

// Carries one request to the handlers and their answer back. lrk_wv2_request creates it, passes
// the same object to each handler in turn, and then looks at response.
class RequestedArgs final : public Object<wv2::ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit RequestedArgs(std::wstring uri)
      : m_request(adopt<wv2::ICoreWebView2WebResourceRequest>(new Request(std::move(uri)))) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_web_resource_requested_args});
  }
  HRESULT STDMETHODCALLTYPE get_Request(wv2::ICoreWebView2WebResourceRequest** request) override {
    *request = m_request.get();
    // The out pointer counts as a reference of the receiver, while m_request keeps its own.
    m_request->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(wv2::ICoreWebView2WebResourceResponse** out) override {
    *out = response.get();
    // Before a handler has answered, the result is a null pointer with S_OK.
    if (response) response->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(wv2::ICoreWebView2WebResourceResponse* given) override {
    // A later handler's answer replaces an earlier one, and the replaced response loses this
    // reference.
    response = ComRef<wv2::ICoreWebView2WebResourceResponse>::share(given);
    return S_OK;
  }
  ComRef<wv2::ICoreWebView2WebResourceResponse> response;

 private:
  ComRef<wv2::ICoreWebView2WebResourceRequest> m_request;
};

// The source is whatever the test states, independent of the address the view shows. That lets a
// test post as a foreign document and see whether the window ignores it.
class MessageArgs final : public Object<wv2::ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text)
      : m_source(std::move(source)), m_text(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_web_message_received_args});
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_copy(m_source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = nullptr;
    // Only the string form of a message is modelled; the out pointer is cleared first so that the
    // caller has nothing to free.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_copy(m_text);
    return S_OK;
  }

 private:
  std::wstring m_source;
  std::wstring m_text;
};

// Carries the target address to the handlers and their verdict back to WebView::navigate. The
// handlers share one object, so the last put_Cancel decides.
class NavigationArgs final : public Object<wv2::ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_navigation_starting_args});
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_copy(m_uri);
    return S_OK;
  }
  LRK_UNUSED_METHOD(get_IsUserInitiated, BOOL*)
  LRK_UNUSED_METHOD(get_IsRedirected, BOOL*)
  LRK_UNUSED_METHOD(get_RequestHeaders, IUnknown**)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::wstring m_uri;
};

// The kind is passed through without a range check, so a test can also send values the enumeration
// does not name.
class ProcessFailedArgs final : public Object<wv2::ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(int kind) : m_kind(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_process_failed_args});
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(wv2::ProcessFailedKind* kind) override {
    *kind = static_cast<wv2::ProcessFailedKind>(m_kind);
    return S_OK;
  }

 private:
  int m_kind;
};

// Settings are stored and read back but steer nothing in the double: messages are delivered, for
// example, whatever IsWebMessageEnabled says.
class Settings final : public Object<wv2::ICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_settings});
  }
// Generates the getter, the setter and the field behind them for one setting. Each starts as TRUE,
// so a FALSE read back later was written by the window.
#define LRK_SETTING(name)                                      \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    *value = m_##name;                                         \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    m_##name = value;                                          \
    return S_OK;                                               \
  }                                                            \
  BOOL m_##name = TRUE;
  LRK_SETTING(IsScriptEnabled)
  LRK_SETTING(IsWebMessageEnabled)
  LRK_SETTING(AreDefaultScriptDialogsEnabled)
  LRK_SETTING(IsStatusBarEnabled)
  LRK_SETTING(AreDevToolsEnabled)
  LRK_SETTING(AreDefaultContextMenusEnabled)
  LRK_SETTING(AreHostObjectsAllowed)
  LRK_SETTING(IsZoomControlEnabled)
  LRK_SETTING(IsBuiltInErrorPageEnabled)
#undef LRK_SETTING
};

// One registered event handler.
template <class Handler>
struct Registered {
  // The value given back to the subscriber; it is unique within one view, across all its events.
  std::int64_t token;
  ComRef<Handler> handler;
};

// Records what the window asks of the view and keeps its event handlers until the control
// functions fire them. Calls complete synchronously: handlers and completion callbacks have run by
// the time the method returns.
class WebView final : public Object<wv2::ICoreWebView2> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_web_view});
  }
  HRESULT STDMETHODCALLTYPE get_Settings(wv2::ICoreWebView2Settings** out) override {
    *out = m_settings.get();
    m_settings->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_copy(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // The result is dropped, so the caller gets S_OK even when a handler cancels the navigation.
    navigate(uri);
    return S_OK;
  }
  LRK_UNUSED_METHOD(NavigateToString, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv2::NavigationStartingHandler* handler,
                                                   wv2::EventToken* token) override {
    return add(navigation_handlers, handler, token);
  }
  // Removal is not modelled for any event, so a handler stays registered, and referenced, as long
  // as the view lives.
  LRK_UNUSED_METHOD(remove_NavigationStarting, wv2::EventToken)
  LRK_UNUSED_EVENT(ContentLoading)
  LRK_UNUSED_EVENT(SourceChanged)
  LRK_UNUSED_EVENT(HistoryChanged)
  LRK_UNUSED_EVENT(NavigationCompleted)
  LRK_UNUSED_EVENT(FrameNavigationStarting)
  LRK_UNUSED_EVENT(FrameNavigationCompleted)
  LRK_UNUSED_EVENT(ScriptDialogOpening)
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(wv2::PermissionRequestedHandler* handler,
                                                    wv2::EventToken* token) override {
    return add(permission_handlers, handler, token);
  }
  LRK_UNUSED_METHOD(remove_PermissionRequested, wv2::EventToken)
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(wv2::ProcessFailedHandler* handler,
                                              wv2::EventToken* token) override {
    return add(process_failed_handlers, handler, token);
  }
  LRK_UNUSED_METHOD(remove_ProcessFailed, wv2::EventToken)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    scripts.emplace_back(script);
    // Ids count from 1: the first script added is "1", which lrk_wv2_script reads at index 0.
    const std::wstring id = std::to_wstring(scripts.size());
    // The callback is optional and runs before this method returns.
    if (done != nullptr) done->Invoke(S_OK, id.c_str());
    return S_OK;
  }
  LRK_UNUSED_METHOD(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  LRK_UNUSED_METHOD(ExecuteScript, LPCWSTR, IUnknown*)
  LRK_UNUSED_METHOD(CapturePreview, int, IStream*, IUnknown*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    // Counted before the handlers are asked, so a cancelled reload counts too.
    ++reloads;
    navigate(source);
    return S_OK;
  }
  LRK_UNUSED_METHOD(PostWebMessageAsJson, LPCWSTR)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    posted.emplace_back(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv2::WebMessageReceivedHandler* handler,
                                                   wv2::EventToken* token) override {
    return add(message_handlers, handler, token);
  }
  LRK_UNUSED_METHOD(remove_WebMessageReceived, wv2::EventToken)
  LRK_UNUSED_METHOD(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
  LRK_UNUSED_METHOD(get_BrowserProcessId, UINT32*)
  LRK_UNUSED_METHOD(get_CanGoBack, BOOL*)
  LRK_UNUSED_METHOD(get_CanGoForward, BOOL*)
  LRK_UNUSED_METHOD(GoBack)
  LRK_UNUSED_METHOD(GoForward)
  LRK_UNUSED_METHOD(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
  LRK_UNUSED_METHOD(Stop)
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv2::NewWindowRequestedHandler* handler,
                                                   wv2::EventToken* token) override {
    return add(new_window_handlers, handler, token);
  }
  LRK_UNUSED_METHOD(remove_NewWindowRequested, wv2::EventToken)
  LRK_UNUSED_EVENT(DocumentTitleChanged)
  LRK_UNUSED_METHOD(get_DocumentTitle, LPWSTR*)
  LRK_UNUSED_METHOD(AddHostObjectToScript, LPCWSTR, VARIANT*)
  LRK_UNUSED_METHOD(RemoveHostObjectFromScript, LPCWSTR)
  LRK_UNUSED_METHOD(OpenDevToolsWindow)
  LRK_UNUSED_EVENT(ContainsFullScreenElementChanged)
  LRK_UNUSED_METHOD(get_ContainsFullScreenElement, BOOL*)
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(wv2::WebResourceRequestedHandler* handler,
                                                     wv2::EventToken* token) override {
    return add(resource_handlers, handler, token);
  }
  LRK_UNUSED_METHOD(remove_WebResourceRequested, wv2::EventToken)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          wv2::WebResourceContext) override {
    // The resource context is ignored: a filter is compared by address alone, in lrk_wv2_request.
    filters.emplace_back(uri);
    return S_OK;
  }

  // Common path of Navigate, Reload and a link followed by the page. The handlers run while source
  // still holds the old address, and a cancelled navigation leaves it unchanged.
  bool navigate(const std::wstring& uri) {
    auto args = adopt(new NavigationArgs(uri));
    // Every handler hears the event, even after one has cancelled. A handler must not register
    // another navigation handler from here, since growing the list would invalidate this loop.
    for (auto& each : navigation_handlers) each.handler->Invoke(this, args.get());
    if (args->cancelled) return false;
    source = uri;
    return true;
  }

  std::wstring source;
  int reloads = 0;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> posted;
  std::vector<std::wstring> filters;
  std::vector<Registered<wv2::NavigationStartingHandler>> navigation_handlers;
  std::vector<Registered<wv2::PermissionRequestedHandler>> permission_handlers;
  std::vector<Registered<wv2::WebMessageReceivedHandler>> message_handlers;
  std::vector<Registered<wv2::NewWindowRequestedHandler>> new_window_handlers;
  std::vector<Registered<wv2::WebResourceRequestedHandler>> resource_handlers;
  std::vector<Registered<wv2::ProcessFailedHandler>> process_failed_handlers;

 private:
  // Registers a handler for any of the events. Null pointers are refused before anything changes.
  template <class Handler>
  HRESULT add(std::vector<Registered<Handler>>& list, Handler* handler, wv2::EventToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    // One counter serves all events and is raised before use, so the first token is 1 and 0 is
    // never handed out.
    token->value = ++m_last_token;
    list.push_back({token->value, ComRef<Handler>::share(handler)});
    return S_OK;
  }

  std::int64_t m_last_token = 0;
  ComRef<wv2::ICoreWebView2Settings> m_settings = adopt<wv2::ICoreWebView2Settings>(new Settings());
};

// Owns the view and stands in for its place in the window. Calls about visibility, bounds, focus
// and colour succeed without effect, so that the window's layout code runs as usual.
class Controller final : public Object<wv2::ICoreWebView2Controller2> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_controller, wv2::iid_controller2});
  }
  LRK_UNUSED_METHOD(get_IsVisible, BOOL*)
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
  LRK_UNUSED_METHOD(get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
  LRK_UNUSED_METHOD(get_ZoomFactor, double*)
  LRK_UNUSED_METHOD(put_ZoomFactor, double)
  LRK_UNUSED_EVENT(ZoomFactorChanged)
  LRK_UNUSED_METHOD(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(wv2::MoveFocusReason) override { return S_OK; }
  LRK_UNUSED_EVENT(MoveFocusRequested)
  LRK_UNUSED_EVENT(GotFocus)
  LRK_UNUSED_EVENT(LostFocus)
  LRK_UNUSED_EVENT(AcceleratorKeyPressed)
  LRK_UNUSED_METHOD(get_ParentWindow, HWND*)
  LRK_UNUSED_METHOD(put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  // Defined after State, because closing also has to update what the tests can reach.
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv2::ICoreWebView2** out) override {
    *out = view.get();
    // After Close there is no view, and the caller gets a null pointer with S_OK.
    if (view) view->AddRef();
    return S_OK;
  }
  LRK_UNUSED_METHOD(get_DefaultBackgroundColor, wv2::Color*)
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv2::Color) override { return S_OK; }

  // Made together with the controller, so CreateCoreWebView2Controller can publish it before the
  // completion handler runs.
  ComRef<WebView> view = adopt(new WebView());
};

// What the tests reach: the newest view, and the last response.
struct State {
  bool runtime_missing = false;
  int environments = 0;
  std::wstring user_data_folder;  // as the last environment was given it; empty for none
  bool has_scheme = false;
  std::wstring scheme_name;
  bool scheme_secure = false;
  bool scheme_authority = false;
  // A plain pointer that holds no reference; Controller::Close clears it.
  WebView* view = nullptr;  // the newest view, while its controller is open
  // Holds its own reference, so the last answer stays readable after the view has closed.
  ComRef<Response> response;
};
// One instance for the whole process: counters and recorded values carry over from one window to
// the next, and tests should compare against the value they started from.
State state;

HRESULT Controller::Close() {
  // Compared before the reset, while the controller still knows its view. Closing an older
  // controller after a newer one has been created must leave the newer view reachable; a second
  // Close changes nothing.
  if (state.view == view.get()) state.view = nullptr;
  view.reset();
  return S_OK;
}

class Environment final : public Object<wv2::ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {wv2::iid_environment});
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // A bad parent is reported through the return value alone, and the completion handler is not
    // called.
    if (parent == nullptr || !::IsWindow(parent)) return E_INVALIDARG;
    auto controller = adopt(new Controller());
    // Set before the completion handler runs, so the control functions already reach the new view
    // from inside it.
    state.view = controller->view.get();
    // The local reference ends with this method, so the handler must take one of its own to keep
    // the controller alive.
    done->Invoke(S_OK, controller.get());
    return S_OK;
  }
  // The new response goes out with its initial reference, which the caller must release. The
  // reason phrase is not recorded, and null headers are stored as empty text.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                            wv2::ICoreWebView2WebResourceResponse** response) override {
    *response = new Response(content, status, headers != nullptr ? headers : L"");
    return S_OK;
  }
};

// Reads the custom scheme out of the environment's options into state. Only the first registration
// is recorded.
void read_scheme(wv2::ICoreWebView2EnvironmentOptions* options) {
  // Cleared first, so an early return reports no scheme. The name and the two flags are left as
  // they were, and mean something only while has_scheme is true.
  state.has_scheme = false;
  ComRef<wv2::ICoreWebView2EnvironmentOptions4> schemes;
  // Schemes live on a later options interface; options that do not offer it count as having none.
  if (options == nullptr ||
      FAILED(options->QueryInterface(wv2::iid_environment_options4,
                                     reinterpret_cast<void**>(schemes.put())))) {
    return;
  }
  UINT32 count = 0;
  wv2::ICoreWebView2CustomSchemeRegistration** list = nullptr;
  if (FAILED(schemes->GetCustomSchemeRegistrations(&count, &list)) || count == 0) return;
  // Preset so that a getter that fails leaves a defined value behind.
  LPWSTR name = nullptr;
  BOOL secure = FALSE;
  BOOL authority = FALSE;
  list[0]->get_SchemeName(&name);
  list[0]->get_TreatAsSecure(&secure);
  list[0]->get_HasAuthorityComponent(&authority);
  state.has_scheme = true;
  // Copied into state before the COM string is freed below.
  state.scheme_name = name != nullptr ? name : L"";
  state.scheme_secure = secure != FALSE;
  state.scheme_authority = authority != FALSE;
  ::CoTaskMemFree(name);
  // The array and a reference on each entry belong to the caller, so all entries are released, not
  // just the one that was read, before the array itself is freed.
  for (UINT32 i = 0; i < count; ++i) list[i]->Release();
  ::CoTaskMemFree(list);
}

}  // namespace

// The function the launcher looks up in the loader library. What the options asked for is recorded
// before the completion handler is called, and the handler runs before this returns.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR, LPCWSTR user_data_folder, wv2::ICoreWebView2EnvironmentOptions* options,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (done == nullptr) return E_POINTER;
  // The real loader answers a machine without the runtime like this, at once.
  if (state.runtime_missing) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // Reached only when creation goes ahead, so a simulated missing runtime does not raise the
  // count.
  ++state.environments;
  state.user_data_folder = user_data_folder != nullptr ? user_data_folder : L"";
  read_scheme(options);
  auto environment = adopt(new Environment());
  // As with the controller, the handler has to take its own reference to keep the environment.
  done->Invoke(S_OK, environment.get());
  return S_OK;
}

// Stays in force until it is set back to false.
void lrk_wv2_set_runtime_missing(bool missing) { state.runtime_missing = missing; }

int lrk_wv2_environments() { return state.environments; }

// The two flag pointers must be valid, while name may be null. The outputs are written even when
// the result is false, so check the result first.
bool lrk_wv2_scheme(wchar_t* name, std::size_t size, bool* secure, bool* authority) {
  copy_out(state.scheme_name, name, size);
  *secure = state.scheme_secure;
  *authority = state.scheme_authority;
  return state.has_scheme;
}

bool lrk_wv2_view_open() { return state.view != nullptr; }

std::size_t lrk_wv2_user_data_folder(wchar_t* out, std::size_t size) {
  return copy_out(state.user_data_folder, out, size);
}

// The count belongs to the view, so it reads 0 again once that view is closed or a new one
// replaces it.
int lrk_wv2_reloads() { return state.view != nullptr ? state.view->reloads : 0; }

void lrk_wv2_fail_process(int kind) {
  if (state.view == nullptr) return;
  // Held while the handlers run: the window may let go of the view meanwhile.
  auto view = ComRef<WebView>::share(state.view);
  // The handlers share one argument object, which lives until the loop is over.
  auto args = adopt(new ProcessFailedArgs(kind));
  for (auto& each : view->process_failed_handlers) each.handler->Invoke(view.get(), args.get());
}

std::size_t lrk_wv2_source(wchar_t* out, std::size_t size) {
  // Without an open view the text is empty, just as before the first navigation.
  return copy_out(state.view != nullptr ? state.view->source : L"", out, size);
}

std::size_t lrk_wv2_script_count() {
  return state.view != nullptr ? state.view->scripts.size() : 0;
}

std::size_t lrk_wv2_script(std::size_t index, wchar_t* out, std::size_t size) {
  // The count is 0 without a view, so the index check also keeps a null view from being
  // dereferenced.
  return copy_out(index < lrk_wv2_script_count() ? state.view->scripts[index] : L"", out, size);
}

std::size_t lrk_wv2_posted_count() { return state.view != nullptr ? state.view->posted.size() : 0; }

std::size_t lrk_wv2_posted(std::size_t index, wchar_t* out, std::size_t size) {
  // Guarded like lrk_wv2_script: no index is below the count when the view is closed.
  return copy_out(index < lrk_wv2_posted_count() ? state.view->posted[index] : L"", out, size);
}

bool lrk_wv2_navigate(const wchar_t* uri) {
  // False means either that a handler cancelled or that no view is open.
  return state.view != nullptr && state.view->navigate(uri);
}

// Plays a page request through the filters and handlers, and keeps the answer for the two
// functions that read headers and body.
int lrk_wv2_request(const wchar_t* uri) {
  // Dropped first, so a request that gets no answer cannot be mistaken for the previous one when
  // headers or body are read.
  state.response.reset();
  if (state.view == nullptr ||
      std::ranges::none_of(state.view->filters,
                           [&](const std::wstring& filter) { return matches(filter, uri); })) {
    return 0;
  }
  auto args = adopt(new RequestedArgs(uri));
  for (auto& each : state.view->resource_handlers) each.handler->Invoke(state.view, args.get());
  if (!args->response) return 0;
  // The downcast holds only for responses made by Environment::CreateWebResourceResponse, so
  // handlers must create theirs there. The reference taken here keeps the response after args is
  // gone.
  state.response = ComRef<Response>::share(static_cast<Response*>(args->response.get()));
  return state.response->status;
}

std::size_t lrk_wv2_response_headers(wchar_t* out, std::size_t size) {
  return copy_out(state.response ? state.response->headers : L"", out, size);
}

// Counts bytes and adds no terminator, unlike the text functions. It also does not cut: a 5-byte
// body with size 4 writes nothing and returns 5, so ask for the size with a null buffer first.
std::size_t lrk_wv2_response_body(char* out, std::size_t size) {
  if (!state.response || !state.response->content) return 0;
  IStream* content = state.response->content.get();
  STATSTG stat{};
  // STATFLAG_NONAME leaves the stream's name out, which would otherwise be an allocation to free.
  content->Stat(&stat, STATFLAG_NONAME);
  const auto total = static_cast<std::size_t>(stat.cbSize.QuadPart);
  if (out != nullptr && size >= total) {
    LARGE_INTEGER start{};
    // The position may be anywhere after the stream was filled or read before; rewinding makes
    // repeated calls return the same bytes.
    content->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    content->Read(out, static_cast<ULONG>(total), &read);
  }
  return total;
}

// Delivers the message to each handler before returning. Neither the view's current address nor
// its settings are consulted, so judging the source is left to the window's handler.
void lrk_wv2_message(const wchar_t* source, const wchar_t* text) {
  if (state.view == nullptr) return;
  auto args = adopt(new MessageArgs(source, text));
  for (auto& each : state.view->message_handlers) each.handler->Invoke(state.view, args.get());
}
