// plugin:dialog|open on Windows: the system's file or folder dialog (IFileOpenDialog), modal to
// window "main". It runs from the main queue, outside the web view's event, so the call that
// asked for it is never held inside the view's own callback.
#include <fmt/format.h>
#include <shobjidl.h>

#include <nlohmann/json.hpp>

#include "application_impl.hpp"
#include "lrk/base/text.hpp"
#include "lrk/window/dialog_options.hpp"

namespace lrk::window {

namespace {

using win32::ComRef;

// A path the pages can use: Unicode text. A name with an unpaired surrogate cannot be carried as
// JSON text without changing it, and a changed path would name another file.
Result<std::string> chosen_path(IShellItem* item) {
  LPWSTR raw = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &raw)) || raw == nullptr) {
    return fail("the dialog gave no path");
  }
  const std::wstring path = raw;
  ::CoTaskMemFree(raw);
  std::string out;
  if (!win32::to_utf8_exact(path, out)) {
    return fail(
        fmt::format("The chosen path cannot be used because it is not valid Unicode text: {}",
                    win32::to_utf8(path)));
  }
  return out;
}

Result<std::string> selection(IFileOpenDialog* dialog, bool multiple) {
  ComRef<IShellItemArray> items;
  if (FAILED(dialog->GetResults(items.put())) || !items) return fail("the dialog gave no path");
  DWORD count = 0;
  items->GetCount(&count);
  nlohmann::json list = nlohmann::json::array();
  for (DWORD i = 0; i < count; ++i) {
    ComRef<IShellItem> item;
    if (FAILED(items->GetItemAt(i, item.put()))) return fail("the dialog gave no path");
    auto path = chosen_path(item.get());
    if (!path) return fail(std::move(path.error()));
    list.push_back(std::move(*path));
  }
  if (!multiple) {
    if (list.empty()) return fail("the dialog gave no path");
    return list.front().dump();
  }
  return list.dump();
}

void start_in(IFileOpenDialog* dialog, const std::string& default_path) {
  const std::wstring wide = win32::to_wide(default_path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  const bool folder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::filesystem::path path(wide);
  ComRef<IShellItem> item;
  const std::wstring where = folder ? wide : path.parent_path().wstring();
  if (SUCCEEDED(::SHCreateItemFromParsingName(where.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(item.put())))) {
    dialog->SetFolder(item.get());
  }
  if (!folder) dialog->SetFileName(path.filename().c_str());
}

Result<std::string> run_dialog(HWND owner, const DialogOptions& options) {
  ComRef<IFileOpenDialog> dialog;
  const HRESULT made =
      ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                         reinterpret_cast<void**>(dialog.put()));
  if (FAILED(made)) {
    return fail(fmt::format("The file dialog could not be opened (error 0x{:08X})",
                            static_cast<unsigned long>(made)));
  }
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  if (options.directory) {
    flags |= FOS_PICKFOLDERS;
  } else {
    flags |= FOS_FILEMUSTEXIST;
  }
  if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
  dialog->SetOptions(flags);
  if (!options.title.empty()) dialog->SetTitle(win32::to_wide(options.title).c_str());

  // The system's patterns ignore letter case already.
  std::vector<std::wstring> texts;
  for (const auto& filter : options.directory ? std::vector<FileFilter>{} : options.filters) {
    std::wstring patterns;
    for (const auto& extension : filter.extensions) {
      if (!patterns.empty()) patterns += L';';
      patterns += extension.empty() || extension == "*" ? L"*" : L"*." + win32::to_wide(extension);
    }
    texts.push_back(win32::to_wide(filter.name));
    texts.push_back(patterns.empty() ? L"*" : patterns);
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    specs.push_back({texts[i].c_str(), texts[i + 1].c_str()});
  }
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  if (options.default_path) start_in(dialog.get(), *options.default_path);

  const HRESULT shown = dialog->Show(owner);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string("null");
  if (FAILED(shown)) {
    return fail(fmt::format("The file dialog could not be opened (error 0x{:08X})",
                            static_cast<unsigned long>(shown)));
  }
  return selection(dialog.get(), options.multiple);
}

}  // namespace

void Application::Impl::open_dialog(Call& call) {
  auto options = read_dialog_options(call);
  if (!options) {
    call.reject(std::move(options.error()));
    return;
  }
  auto pending = std::make_shared<Call>(std::move(call));
  shared->queue->post([this, pending, options = std::move(*options)] {
    // The window may have gone while the task waited; the call then rejects as unanswered.
    if (window == nullptr) return;
    pending->answer(run_dialog(window, options));
  });
}

}  // namespace lrk::window
