// The baseline of the window benchmark: a bare WebKitGTK window of the same size loading the same
// page build from its folder (no compression, no policy, no permission table), with just enough
// of a bridge that the pages take the same path. Prints "ready" and "loaded" as the launcher's
// window does.
//
//   lrk_bench_window_bare <pages folder> [<file holding the get_state answer>]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Set once in main before the page loads. serve appends the request path to it unchanged, so the
// slash between the two comes from the path.
std::string pages;
bool first_command = true;

// The native side replies with JSON text, which is parsed here: {"ok":true,"value":[]} resolves
// the promise with [], and a reply whose ok is false rejects it with its error. The name after
// messageHandlers must match the handler that main registers.
constexpr const char* bridge =
    "window.__LRK_BRIDGE__ = { invoke(cmd, args) {"
    "  return window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ cmd, args }))"
    "    .then((reply) => { const a = JSON.parse(reply); if (a.ok) return a.value; throw a.error; "
    "});"
    "} };";

// Default get_state answer, replaced by the contents of the optional second argument. It is pasted
// unquoted into the reply, so it has to be one complete JSON value.
std::string launcher_state =
    R"({"version":"0.1.1","engine_dir":null,"data_dir":"/tmp/larkspur-bench","game":{"nup":null,)"
    R"("update_nup":null,"dlc_nup":null,"output":"/tmp/larkspur-bench/game","status":"none",)"
    R"("built_at":null,"nup_present":false},"ui":{"language":"en","close_on_play":false,)"
    R"("check_updates":false,"jobs":0,"rate_unlock":false},"system_locale":{"language":"en",)"
    R"("country":"US"},"gantry":false})";

// The suffix match is case-sensitive. The type matters because browsers refuse module scripts that
// arrive without a JavaScript type.
std::string content_type(const std::string& path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::ifstream file(pages + path, std::ios::binary);
  if (!file) {
    // A path with no file behind it gets the start page. path is changed too, so content_type sees
    // ".html" and not the ending that was asked for.
    path = "/index.html";
    file.open(pages + path, std::ios::binary);
  }
  std::stringstream bytes;
  bytes << file.rdbuf();
  // WebKit reads the stream after this function has returned, so the bytes live on the heap. The
  // GBytes borrows them and deletes the string when its last reference goes.
  auto* body = new std::string(bytes.str());
  GBytes* data = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_content_type(response, content_type(path).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the local references; the request, response and stream hold their own for as
  // long as they need them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

gboolean settled(gpointer) {
  std::puts("loaded");
  std::fflush(stdout);
  // Removing the source makes the timer fire once, so "loaded" is printed a single time.
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  if (first_command) {
    first_command = false;
    std::puts("ready");
    std::fflush(stdout);
    // A main loop timer lets this first command be answered at once, with the 1500 ms counted from
    // its arrival.
    g_timeout_add(1500, settled, nullptr);
  }
  char* raw = jsc_value_to_string(message);
  const std::string text = raw;
  g_free(raw);
  std::string answer = R"({"ok":false,"error":"not found"})";
  // JSON.stringify puts no spaces around the colon, so a plain text search finds the command name
  // without a JSON parser. Commands matched by no branch keep the "not found" answer and reject in
  // the page.
  if (text.find(R"("cmd":"get_state")") != std::string::npos) {
    answer = R"({"ok":true,"value":)" + launcher_state + "}";
  } else if (text.find(R"("cmd":"get_settings")") != std::string::npos) {
    answer = R"({"ok":true,"value":{}})";
  } else if (text.find(R"("cmd":"list_pads")") != std::string::npos) {
    answer = R"({"ok":true,"value":[]})";
  } else if (text.find(R"("cmd":"system_info")") != std::string::npos) {
    answer = R"({"ok":true,"value":{"os":"Linux","cpu":"CPU","threads":8,"avx2":true,)"
             R"("ram_gb":16,"gpus":[],"vulkan":null}})";
  } else if (text.find(R"("cmd":"plugin:event|listen")") != std::string::npos) {
    answer = R"({"ok":true,"value":1})";
  }
  // The reply is a JavaScript string made in the message's own context; the bridge turns it back
  // into an object.
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: lrk_bench_window_bare <pages folder> [<get_state answer file>]\n", stderr);
    return 2;
  }
  pages = argv[1];
  if (argc == 3) {
    std::ifstream state(argv[2]);
    std::ostringstream text;
    text << state.rdbuf();
    launcher_state = text.str();
  }
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start so that the bridge exists before any script of the page looks for
  // it.
  WebKitUserScript* script =
      webkit_user_script_new(bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The handler name, the "::bare" signal detail and the name used in the bridge must stay the
  // same, or commands never reach on_message.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                   nullptr);
  // Both properties can be set only at construction, which is why the view is made with
  // g_object_new.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 860);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The scheme, script and handler are all in place by now; serve receives "/index.html" as the
  // path.
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
