// plugin:dialog|open: the system's file or folder chooser, modal to window "main" and run without
// a nested loop: the call is answered from the chooser's response, and the window keeps serving
// other calls meanwhile.
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "application_impl.hpp"
#include "lrk/base/text.hpp"
#include "lrk/window/dialog_options.hpp"

namespace lrk::window {

namespace detail {

struct PendingDialog {
  Application::Impl* impl = nullptr;
  GtkFileChooserNative* chooser = nullptr;
  Call call;
  bool multiple = false;
};

}  // namespace detail

namespace {

using detail::PendingDialog;

// A path the pages can use: UTF-8 text. Any other file name cannot be carried as JSON text
// without changing it, and a changed path would name another file.
Result<std::string> chosen_path(const char* path) {
  if (path == nullptr) return fail("the chooser gave no path");
  if (!is_valid_utf8(path)) {
    return fail(fmt::format("The chosen path cannot be used because it is not UTF-8 text: {}",
                            lossy_utf8(path)));
  }
  return std::string(path);
}

Result<std::string> selection(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    char* path = gtk_file_chooser_get_filename(chooser);
    auto chosen = chosen_path(path);
    g_free(path);
    if (!chosen) return fail(std::move(chosen.error()));
    return nlohmann::json(*chosen).dump();
  }
  nlohmann::json list = nlohmann::json::array();
  GSList* paths = gtk_file_chooser_get_filenames(chooser);
  std::string failure;
  for (GSList* item = paths; item != nullptr; item = item->next) {
    auto chosen = chosen_path(static_cast<const char*>(item->data));
    if (!chosen && failure.empty()) failure = chosen.error();
    if (chosen) list.push_back(*chosen);
  }
  g_slist_free_full(paths, g_free);
  if (!failure.empty()) return fail(std::move(failure));
  return list.dump();
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    pending->call.answer(selection(GTK_FILE_CHOOSER(dialog), pending->multiple));
  } else {
    pending->call.resolve("null");
  }
  std::erase(pending->impl->dialogs, pending);
  g_object_unref(pending->chooser);
  delete pending;
}

}  // namespace

void Application::Impl::open_dialog(Call& call) {
  auto options = read_dialog_options(call);
  if (!options) {
    call.reject(std::move(options.error()));
    return;
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options->title.empty() ? nullptr : options->title.c_str(), window,
      options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, options->multiple);
  gtk_file_chooser_set_local_only(files, TRUE);
  if (!options->directory) {
    for (const auto& filter : options->filters) {
      GtkFileFilter* file_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(file_filter, filter.name.c_str());
      for (const auto& extension : filter.extensions) {
        gtk_file_filter_add_pattern(file_filter, pattern_for(extension).c_str());
      }
      gtk_file_chooser_add_filter(files, file_filter);  // takes the floating reference
    }
  }
  if (options->default_path) {
    if (g_file_test(options->default_path->c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(files, options->default_path->c_str());
    } else {
      gtk_file_chooser_set_filename(files, options->default_path->c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);

  auto* pending = new PendingDialog{this, chooser, std::move(call), options->multiple};
  dialogs.push_back(pending);
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void Application::Impl::close_dialogs() {
  for (auto* pending : std::exchange(dialogs, {})) {
    g_signal_handlers_disconnect_by_data(pending->chooser, pending);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->chooser));
    g_object_unref(pending->chooser);
    delete pending;  // the call rejects as unanswered; the queue is closed by now
  }
}

}  // namespace lrk::window
