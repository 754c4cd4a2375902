// The control interface of the WebView2 test double (WebView2Loader.dll built from our sources):
// the tests act as the page and the runtime, and read back what the window asked of the view.
// Exported with C linkage beside the loader's entry point; main thread only, like the view.
#pragma once

#include <cstddef>

extern "C" {

// The next environment creation fails as it does when no runtime is installed.
__declspec(dllexport) void lrk_wv2_set_runtime_missing(bool missing);
// Environments created so far.
__declspec(dllexport) int lrk_wv2_environments();
// The scheme registration of the last environment's options: its name, and whether it is secure
// and has a host part. False when the options gave none.
__declspec(dllexport) bool lrk_wv2_scheme(wchar_t* name, std::size_t size, bool* secure,
                                          bool* authority);
// Whether a view exists and has not been closed.
__declspec(dllexport) bool lrk_wv2_view_open();
// The user data folder the last environment was created with; empty for none.
__declspec(dllexport) std::size_t lrk_wv2_user_data_folder(wchar_t* out, std::size_t size);
// Reloads of the newest view.
__declspec(dllexport) int lrk_wv2_reloads();
// One of the runtime's processes fails: the newest view's ProcessFailed handlers hear `kind`
// (COREWEBVIEW2_PROCESS_FAILED_KIND).
__declspec(dllexport) void lrk_wv2_fail_process(int kind);

// Texts read back: written into `out` (truncated, always zero-terminated); the result is the
// full length in characters.
__declspec(dllexport) std::size_t lrk_wv2_source(wchar_t* out, std::size_t size);
__declspec(dllexport) std::size_t lrk_wv2_script_count();
__declspec(dllexport) std::size_t lrk_wv2_script(std::size_t index, wchar_t* out, std::size_t size);
__declspec(dllexport) std::size_t lrk_wv2_posted_count();
__declspec(dllexport) std::size_t lrk_wv2_posted(std::size_t index, wchar_t* out, std::size_t size);

// The page navigates to `uri`, as a link would: true when the window let it.
__declspec(dllexport) bool lrk_wv2_navigate(const wchar_t* uri);
// The page requests `uri` (when a filter covers it): the response's status, or 0 when the
// window gave none. Its headers and body are read with the next two.
__declspec(dllexport) int lrk_wv2_request(const wchar_t* uri);
__declspec(dllexport) std::size_t lrk_wv2_response_headers(wchar_t* out, std::size_t size);
__declspec(dllexport) std::size_t lrk_wv2_response_body(char* out, std::size_t size);
// A document whose address is `source` posts `text` (window.chrome.webview.postMessage).
__declspec(dllexport) void lrk_wv2_message(const wchar_t* source, const wchar_t* text);
}
