// plugin:dialog|open: the system's file or folder chooser, modal to window "main" and run without
// a nested loop: the call is answered from the chooser's response, and the window keeps serving
// other calls meanwhile.
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "application_impl.hpp"
#include "lrk/base/text.hpp"

namespace lrk::window {

namespace detail {

// Runs file and folder choosers for page calls. open_dialog reads the options, sets up a native
// chooser and moves the call into a heap-allocated PendingDialog, which is listed in Impl::dialogs
// and handed to the response signal. From there one of two paths ends it: on_response answers the
// call with the selection or null, or close_dialogs drops it unanswered. Each path takes the entry
// off the list, releases the chooser and deletes the record, so the two must never both run for
// one dialog.
struct PendingDialog {
  Application::Impl* impl = nullptr;
  // Holds the reference that gtk_file_chooser_native_new returned; whoever deletes the record must
  // release it.
  GtkFileChooserNative* chooser = nullptr;
  // Moved in from open_dialog, because the caller's Call ends long before the user has chosen.
  Call call;
  bool multiple = false;
};

}  // namespace detail

namespace {

using detail::PendingDialog;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  // An empty title is passed to the toolkit as null, which leaves the choice of title to it.
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
};

std::string options_error(std::string_view reason) {
  return fmt::format("invalid args `options` for command `open`: {}", reason);
}

// The last of repeated keys counts, and a null value reads as absent. So `"title":null` keeps the
// default, while a filter with `"name":null` fails as a missing field.
const json::Value* member(const json::Value& object, std::string_view key) {
  const json::Value* found = nullptr;
  for (const auto& m : object.members) {
    if (m.key == key) found = &m.value;
  }
  return found != nullptr && found->kind != json::Kind::Null ? found : nullptr;
}

// A missing or null `options` argument gives the defaults, because the failure of call.value is
// taken as "nothing given". Otherwise the first wrong value fails the whole reading; keys not
// looked up here are ignored.
Result<DialogOptions> read_options(const Call& call) {
  DialogOptions options;
  auto given = call.value("options");
  if (!given || (*given)->kind == json::Kind::Null) return options;
  const json::Value& object = **given;
  if (object.kind != json::Kind::Object) {
    return fail(options_error(json::invalid_type(object, "struct OpenDialogOptions")));
  }
  if (const auto* title = member(object, "title")) {
    auto text = json::as_string(*title);
    if (!text) return fail(options_error(text.error()));
    options.title = std::move(*text);
  }
  // Each key is paired with the address of its field, so both flags share one reading; an absent
  // key leaves the field false.
  for (auto [key, flag] :
       {std::pair{"multiple", &options.multiple}, std::pair{"directory", &options.directory}}) {
    if (const auto* value = member(object, key)) {
      auto b = json::as_bool(*value);
      if (!b) return fail(options_error(b.error()));
      *flag = *b;
    }
  }
  if (const auto* path = member(object, "defaultPath")) {
    auto text = json::as_string(*path);
    if (!text) return fail(options_error(text.error()));
    options.default_path = std::move(*text);
  }
  if (const auto* filters = member(object, "filters")) {
    if (filters->kind != json::Kind::Array) {
      return fail(options_error(json::invalid_type(*filters, "a sequence")));
    }
    for (const auto& item : filters->items) {
      if (item.kind != json::Kind::Object) {
        return fail(options_error(json::invalid_type(item, "struct DialogFilter")));
      }
      FileFilter filter;
      const auto* name = member(item, "name");
      const auto* extensions = member(item, "extensions");
      if (name == nullptr) return fail(options_error("missing field `name`"));
      if (extensions == nullptr) return fail(options_error("missing field `extensions`"));
      auto text = json::as_string(*name);
      if (!text) return fail(options_error(text.error()));
      filter.name = std::move(*text);
      if (extensions->kind != json::Kind::Array) {
        return fail(options_error(json::invalid_type(*extensions, "a sequence")));
      }
      for (const auto& extension : extensions->items) {
        auto ext = json::as_string(extension);
        if (!ext) return fail(options_error(ext.error()));
        filter.extensions.push_back(std::move(*ext));
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

// "*.nup" that matches NUP, Nup and nup alike: the toolkit's patterns follow letter case, and
// the files come from other systems.
std::string pattern_for(std::string_view extension) {
  // No extension, or `*`, matches files of every name, including names without a dot.
  if (extension == "*" || extension.empty()) return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // Setting bit 0x20 lowers an ASCII letter: `N` is 0x4E and becomes 0x6E, `n`. The pair
      // `[nN]` then matches either case, so `nup` ends as `*.[nN][uU][pP]`.
      const char lower = static_cast<char>(c | 0x20);
      pattern += fmt::format("[{}{}]", lower, static_cast<char>(lower - 'a' + 'A'));
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Brackets make a wildcard stand for itself, so an extension `a?` gives `*.[aA][?]` and does
      // not match `ab`.
      pattern += fmt::format("[{}]", c);
    } else {
      pattern += c;
    }
  }
  return pattern;
}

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

// Gives the answer as JSON text: one string, or an array when several files may be chosen. Paths
// pass through chosen_path first, because dump throws on text that is not UTF-8.
Result<std::string> selection(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    char* path = gtk_file_chooser_get_filename(chooser);
    auto chosen = chosen_path(path);
    // The toolkit hands over the string, and chosen_path has copied or quoted what it needs by
    // now.
    g_free(path);
    if (!chosen) return fail(std::move(chosen.error()));
    return nlohmann::json(*chosen).dump();
  }
  nlohmann::json list = nlohmann::json::array();
  GSList* paths = gtk_file_chooser_get_filenames(chooser);
  std::string failure;
  for (GSList* item = paths; item != nullptr; item = item->next) {
    auto chosen = chosen_path(static_cast<const char*>(item->data));
    // The loop goes on after a failure so that the list is still freed below. The first failure is
    // kept and refuses the whole selection, so the page is not given a shortened list.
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
    // Cancelling or closing the chooser is a normal outcome: the page gets null, not an error.
    pending->call.resolve("null");
  }
  // The entry leaves the list before it is deleted, or close_dialogs would later reach freed
  // memory.
  std::erase(pending->impl->dialogs, pending);
  g_object_unref(pending->chooser);
  delete pending;
}

}  // namespace

// Returns as soon as the chooser is shown. Until the call is moved into the record it still
// belongs to the caller, so bad options are rejected on it directly.
void Application::Impl::open_dialog(Call& call) {
  auto options = read_options(call);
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
  // Filters are applied to file choosers only; with `directory` set they are read and checked but
  // have no effect.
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
    // An existing folder is opened itself; any other path is taken as a file to select, so
    // `/home/a/x.nup` leads to the folder `/home/a`.
    if (g_file_test(options->default_path->c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(files, options->default_path->c_str());
    } else {
      gtk_file_chooser_set_filename(files, options->default_path->c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);

  // The move leaves the caller's Call without a reply slot, so its destructor does not reject
  // while the chooser is open.
  auto* pending = new PendingDialog{this, chooser, std::move(call), options->multiple};
  dialogs.push_back(pending);
  // Connected before the chooser is shown, so that no response can come without a handler.
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void Application::Impl::close_dialogs() {
  // The exchange empties the member first, so the loop walks a list that nothing else can change.
  for (auto* pending : std::exchange(dialogs, {})) {
    // The handler goes first, so that destroying the chooser cannot run on_response and delete the
    // same record a second time.
    g_signal_handlers_disconnect_by_data(pending->chooser, pending);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->chooser));
    // Destroying a native dialog does not release the reference held here, so it is dropped
    // separately.
    g_object_unref(pending->chooser);
    delete pending;  // the call rejects as unanswered; the queue is closed by now
  }
}

}  // namespace lrk::window
