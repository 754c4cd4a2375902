// Our declarations of the part of the WebView2 COM interface that the window uses, written from
// the interface's public description: for each interface its identifier and its methods in
// their order in the interface, up to the last one we call. The interfaces that the window
// implements itself (handlers, the environment options, the scheme registration) are complete.
// Nothing here is linked: the environment is created through the loader library's one entry
// point, found at run time.
#pragma once

#include <cstdint>

#include "win32_window.hpp"

namespace lrk::window::wv2 {

// The handle that an add_ call gives back for one registration; the matching remove_ call takes it
// by value. create_view passes the same variable to each add_ call, so it keeps only the last
// handle, and the handlers stay registered as long as the view.
struct EventToken {
  std::int64_t value = 0;
};

// Passed by value across the COM boundary, so the four bytes and their order are part of the
// contract. create_view fills it by position with alpha, red, green, blue; swapping two fields
// here would still compile and show the wrong colour.
struct Color {
  BYTE a;
  BYTE r;
  BYTE g;
  BYTE b;
};

// The enums here fix int as their underlying type, so each takes the four bytes that the interface
// passes.
enum MoveFocusReason : int { move_focus_programmatic = 0 };
// Given with the filter "lrk:*" in create_view, so that documents, scripts, styles, images and
// other kinds of request under the scheme all reach serve_request.
enum WebResourceContext : int { web_resource_context_all = 0 };
// The default state leaves the decision to the runtime, which may ask the player; the window's
// handler always answers with deny, so no prompt appears.
enum PermissionState : int { permission_default = 0, permission_allow = 1, permission_deny = 2 };
// COREWEBVIEW2_PROCESS_FAILED_KIND, up to the kinds the window tells apart.
enum ProcessFailedKind : int {
  // recovery_after answers this with Recreate: the environment, controller and view belong to the
  // process that ended, so they are all made again.
  browser_process_exited = 0,
  // The view itself outlives its page process, so recovery_after answers this with Reload.
  render_process_exited = 1,
  // Falls to the default case of recovery_after, which does nothing. The runtime may also report
  // larger values than those named here; the fixed int type can hold them, and they take the same
  // default case.
  render_process_unresponsive = 2,
};

// Identifiers are written as the four GUID fields.
#define LRK_WV2_IID(name, d1, d2, d3, ...) \
  inline constexpr GUID iid_##name {       \
    d1, d2, d3, { __VA_ARGS__ }            \
  }

// The three leading numbers fill the first three GUID fields, and the eight bytes after them pass
// through __VA_ARGS__ into the last. A wrong digit still compiles and shows up only at run time,
// as an interface that QueryInterface does not find.
LRK_WV2_IID(environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1,
            0xfc);
LRK_WV2_IID(environment_completed, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c,
            0xc1, 0x4d);
LRK_WV2_IID(controller_completed, 0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7,
            0xf6, 0x8c);
LRK_WV2_IID(controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f);
// Asked for with QueryInterface on the finished controller. A runtime that does not know it
// refuses, and create_view then goes on without setting the background colour.
LRK_WV2_IID(controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e,
            0xab);
LRK_WV2_IID(web_view, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e);
LRK_WV2_IID(settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00);
LRK_WV2_IID(add_script_completed, 0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc,
            0xea, 0x17);
LRK_WV2_IID(web_message_received, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e,
            0xcb, 0xd2);
LRK_WV2_IID(web_message_received_args, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42,
            0xef, 0xf8, 0x49);
LRK_WV2_IID(web_resource_requested, 0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2,
            0x5d, 0x71);
LRK_WV2_IID(web_resource_requested_args, 0x453e667f, 0x12c7, 0x49d4, 0xbe, 0x6d, 0xdd, 0xbe, 0x79,
            0x56, 0xf5, 0x7a);
LRK_WV2_IID(web_resource_request, 0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce,
            0xa6, 0xa5);
LRK_WV2_IID(web_resource_response, 0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a,
            0xae, 0xc9);
LRK_WV2_IID(navigation_starting, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd,
            0x76, 0xe3);
LRK_WV2_IID(navigation_starting_args, 0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04, 0xf2,
            0x5f, 0x2e, 0x49);
LRK_WV2_IID(new_window_requested, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab,
            0x56, 0x51);
LRK_WV2_IID(new_window_requested_args, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2, 0x1d,
            0x1e, 0xaf, 0xb9);
LRK_WV2_IID(permission_requested, 0x15e1c6a3, 0xc72a, 0x4df3, 0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec,
            0x6b, 0xfd);
LRK_WV2_IID(permission_requested_args, 0x973ae2ef, 0xff18, 0x4894, 0x8f, 0xb2, 0x3c, 0x75, 0x8f,
            0x04, 0x68, 0x10);
LRK_WV2_IID(process_failed, 0x79e0aea4, 0x990b, 0x42d9, 0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7,
            0xf1);
LRK_WV2_IID(process_failed_args, 0x8155a9a4, 0x1474, 0x4a86, 0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6,
            0xb8, 0xca);
LRK_WV2_IID(environment_options, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9,
            0xd1, 0xc5);
// EnvironmentOptions answers to this identifier beside the basic one. It is how the runtime
// reaches the scheme registration; if the two did not match, lrk: would stay an unknown scheme.
LRK_WV2_IID(environment_options4, 0xac52d13f, 0x0d38, 0x475a, 0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6,
            0x79, 0x3e);
LRK_WV2_IID(custom_scheme_registration, 0xd60ac92c, 0x37a6, 0x4b26, 0xa3, 0x9e, 0x95, 0xcf, 0xe5,
            0x90, 0x47, 0xbb);

#undef LRK_WV2_IID

// Declared ahead because the handlers and event arguments below take pointers to these interfaces
// before their methods are listed.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

// --- Handlers (implemented by the window) -----------------------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Arrives through the message loop, which is why create_environment pumps messages until it has
  // run. The pointer is only lent for the call: the handler must take its own reference to keep
  // it, and must expect null when error is a failure.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // Follows the same rules as the environment's handler: lent pointer, null on failure, delivered
  // while create_view pumps messages.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* created) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // The id names the script for a later removal. create_view reads neither argument; it needs only
  // the moment of the call, since navigating earlier could load a page without the bridge.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

// One template for the event handlers: Invoke(sender, arguments).
template <class Args>
struct EventHandler : IUnknown {
  // Only the type of args differs between events. Invoke always sits in the fourth slot, after the
  // three of IUnknown, so one template fits them all. Both pointers are lent for the length of the
  // call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, Args* args) = 0;
};

// --- Event arguments --------------------------------------------------------------------------

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message, which on_web_message checks before it
  // reads the text. As with the other LPWSTR results here, the callee allocates the string with
  // the COM task allocator and the caller frees it, which CoString is there for.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // Fails when the page posted something other than a string; on_web_message then drops the
  // message without an answer.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
};

// Its methods are left out because serve_request only carries the pointer from
// CreateWebResourceResponse to put_Response. The IUnknown base is still needed to release it.
struct ICoreWebView2WebResourceResponse : IUnknown {};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // Supplies the answer in place of a network load. serve_request sets one for refused and missing
  // addresses too, as a 404 with an empty body.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
  // Typed as plain IUnknown because only the slot matters: interface pointers have the same size,
  // so the methods after it keep their places without declaring the headers interface.
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // TRUE stops the navigation before the current document is replaced, so the handler returns
  // early and leaves that document's pending replies alone.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;
  // TRUE without a call to put_NewWindow tells the runtime that the request is dealt with and that
  // no window is to open; otherwise it would open a popup of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // An int stands in for the kind's enum, which has the same size.
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(PermissionState* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_State(PermissionState state) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // When this fails the handler has no kind to act on and returns without counting a recovery.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

using WebMessageReceivedHandler = EventHandler<ICoreWebView2WebMessageReceivedEventArgs>;
using WebResourceRequestedHandler = EventHandler<ICoreWebView2WebResourceRequestedEventArgs>;
using NavigationStartingHandler = EventHandler<ICoreWebView2NavigationStartingEventArgs>;
using NewWindowRequestedHandler = EventHandler<ICoreWebView2NewWindowRequestedEventArgs>;
using PermissionRequestedHandler = EventHandler<ICoreWebView2PermissionRequestedEventArgs>;
using ProcessFailedHandler = EventHandler<ICoreWebView2ProcessFailedEventArgs>;

// --- The web view ----------------------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
  // Settings come as get and put pairs, two slots each. The runtime applies changed settings from
  // the next navigation on, so create_view sets them before it calls Navigate.
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  // Page calls depend on this: with FALSE, messages posted by the page would not reach
  // on_web_message.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// An add_/remove_ pair of an event we do not use: the slots must be there to keep the order.
#define LRK_WV2_UNUSED_EVENT(name)                                                        \
  virtual HRESULT STDMETHODCALLTYPE add_##name(IUnknown* handler, EventToken* token) = 0; \
  virtual HRESULT STDMETHODCALLTYPE remove_##name(EventToken token) = 0

// Calls go by slot number, not by name. IUnknown takes slots 0 to 2, so get_Settings is slot 3 and
// Navigate slot 5. Removing, adding or moving a line makes each later call run a different method
// with the wrong arguments, and neither compiler nor linker notices.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  // The address of the document now shown. post_to_page reads it before each message, so that
  // answers and events go to the embedded pages only.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Returns before the page has loaded and raises NavigationStarting, so even the first page
  // passes the is_own_page check. Handlers, filter and bridge script must therefore be in place
  // before this call.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  // The runtime takes its own reference to the handler, so create_view may pass a temporary that
  // is released at the end of the statement.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler* handler,
                                                           EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken token) = 0;
  // Each of these lines stands for two slots. The seven events here fill slots 9 to 22, which puts
  // add_PermissionRequested at 23.
  LRK_WV2_UNUSED_EVENT(ContentLoading);
  LRK_WV2_UNUSED_EVENT(SourceChanged);
  LRK_WV2_UNUSED_EVENT(HistoryChanged);
  LRK_WV2_UNUSED_EVENT(NavigationCompleted);
  LRK_WV2_UNUSED_EVENT(FrameNavigationStarting);
  LRK_WV2_UNUSED_EVENT(FrameNavigationCompleted);
  LRK_WV2_UNUSED_EVENT(ScriptDialogOpening);
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(PermissionRequestedHandler* handler,
                                                            EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ProcessFailedHandler* handler,
                                                      EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken token) = 0;
  // Success here only means that the request was accepted; the script counts as registered once
  // done is invoked, and that needs a running message loop. It then runs in each new document
  // before the document's own scripts.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown* done) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* image, IUnknown* done) = 0;
  // Used after a page process ended. It raises NavigationStarting again, which moves on the
  // document number and clears the replies of the lost page.
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  // Delivers the text to the page as a string, with no JSON parsing on the way.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedHandler* handler,
                                                           EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                                                               IUnknown* done) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event,
                                                                     IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler* handler,
                                                           EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken token) = 0;
  LRK_WV2_UNUSED_EVENT(DocumentTitleChanged);
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  LRK_WV2_UNUSED_EVENT(ContainsFullScreenElementChanged);
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
  // Registering the handler is not enough: the event is raised only for addresses that match a
  // filter added with AddWebResourceRequestedFilter.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(WebResourceRequestedHandler* handler,
                                                             EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken token) = 0;
  // The star in the address is a wildcard. Methods that follow this one in the interface can be
  // left out because the runtime makes the object and we only call it.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  WebResourceContext context) = 0;
};

// Must be listed to its very end, unlike the view above: ICoreWebView2Controller2 continues the
// same table, so a method missing here would shift the colour methods. Counting from 0,
// get_CoreWebView2 is slot 25 and get_DefaultBackgroundColor slot 26.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // Takes the rectangle by value, in the client coordinates of the parent window. The view does
  // not follow the parent's size by itself.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  LRK_WV2_UNUSED_EVENT(ZoomFactorChanged);
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
  LRK_WV2_UNUSED_EVENT(MoveFocusRequested);
  LRK_WV2_UNUSED_EVENT(GotFocus);
  LRK_WV2_UNUSED_EVENT(LostFocus);
  LRK_WV2_UNUSED_EVENT(AcceleratorKeyPressed);
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the view down at once, whoever still holds references to it. recreate_view calls it
  // before dropping its own, so that the old view is gone from the window when the new one is
  // made.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Hands out a reference that the caller owns; create_view stores it in view and treats a null
  // result as a failed start.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};

struct ICoreWebView2Environment : IUnknown {
  // Finishes through done on the message loop of the calling thread. A failed return means that
  // done is not to be waited for, so create_view skips the pump in that case.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) = 0;
  // The header lines come as one string separated by CRLF, as serve_request joins them. The
  // response belongs to the caller, who releases it after put_Response.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
};

#undef LRK_WV2_UNUSED_EVENT

// --- Environment options (implemented by the window) -----------------------------------------

struct ICoreWebView2EnvironmentOptions : IUnknown {
  // The runtime calls these getters on our object while it starts. A null string with S_OK means
  // that nothing is set, which is how EnvironmentOptions answers here and for the language.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  // The runtime compares this with its own version, and creation fails when the installed one is
  // older.
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

struct ICoreWebView2CustomSchemeRegistration : IUnknown {
  // The name comes without colon or slashes. It has no setter, since the name is fixed when the
  // registration is made.
  virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) = 0;
  // Returns an array and its strings, all from the COM task allocator, because the runtime frees
  // them. SchemeRegistration lists one origin, the pages' own.
  virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has) = 0;
};

// Derives from IUnknown directly, not from the first options interface. An object with both
// therefore holds two method tables, and its QueryInterface must cast to the one asked for, while
// IUnknown always gets the same one.
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
  // The array comes from the task allocator and each entry carries a reference for the runtime to
  // release, hence the AddRef before the list is handed over.
  virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) = 0;
};

// The loader's entry point: CreateCoreWebView2EnvironmentWithOptions.
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(
    LPCWSTR browser_folder, LPCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
// Must match the exported name letter for letter, since it is looked up at run time. When it is
// not found, create_environment stops with the same text as for a missing loader.
inline constexpr const char* create_environment_entry = "CreateCoreWebView2EnvironmentWithOptions";

}  // namespace lrk::window::wv2
