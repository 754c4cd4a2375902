// Child processes on Windows: CreateProcessW with an explicit list of the handles the child
// inherits, job objects (kill-on-close for children tied to us, TerminateJobObject for the tree
// end), CREATE_NO_WINDOW for children without a console stream, and WaitForSingleObject.
// A child tied to us needs no guardian process here, unlike on POSIX: the system closes every
// handle of a program that ends, killed outright included, and closing the last handle of a
// kill-on-close job ends everything in it.
#include "lrk/os/process.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <functional>
#include <mutex>

#include "../line_buffer.hpp"
#include "../start_unwaited.hpp"
#include "win32.hpp"

namespace lrk::os {

using win32::last_error;
using win32::UniqueHandle;

namespace {

// The exit code a forced end leaves, as a forced end from the command line does.
constexpr UINT killed_exit_code = 1;
constexpr DWORD pipe_bytes = 1 << 20;

bool same_name(std::wstring_view a, std::wstring_view b) {
  // Windows compares variable names without regard to case.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// The environment block of a child: ours less removed and replaced names, then the new pairs.
std::wstring child_environment(const SpawnOptions& options) {
  std::vector<std::wstring> removed;
  for (const auto& name : options.env_remove) removed.push_back(win32::to_wide(name));
  std::vector<std::pair<std::wstring, std::wstring>> set;
  for (const auto& [name, value] : options.env_set) {
    std::wstring wide_name = win32::to_wide(name);
    // A later pair for the same name wins.
    std::erase_if(set, [&](const auto& pair) { return same_name(pair.first, wide_name); });
    set.emplace_back(std::move(wide_name), win32::to_wide(value));
  }
  auto is_dropped = [&](std::wstring_view name) {
    return std::any_of(removed.begin(), removed.end(),
                       [&](const auto& n) { return same_name(n, name); }) ||
           std::any_of(set.begin(), set.end(),
                       [&](const auto& pair) { return same_name(pair.first, name); });
  };

  std::vector<std::wstring> entries;
  wchar_t* own = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0';) {
    const std::wstring_view text(entry);
    if (!is_dropped(win32::environment_name(text))) entries.emplace_back(text);
    entry += text.size() + 1;
  }
  if (own != nullptr) ::FreeEnvironmentStringsW(own);
  for (const auto& [name, value] : set) entries.push_back(name + L'=' + value);
  return win32::environment_block(std::move(entries));
}

std::expected<UniqueHandle, std::error_code> inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_error());
  }
  return UniqueHandle(copy);
}

DWORD exit_code_of(HANDLE process) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return code;
}

}  // namespace

namespace win32 {

std::wstring_view environment_name(std::wstring_view entry) {
  // Entries such as "=C:=C:\folder" (a drive's current folder) begin with "=": their name runs
  // to the second one.
  return entry.substr(0, entry.find(L'=', 1));
}

std::wstring environment_block(std::vector<std::wstring> entries) {
  // The system wants the block sorted by name, ignoring case, in Unicode order regardless of
  // the locale: CompareStringOrdinal's order. Programs that search it by halves miss names out
  // of order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto x = environment_name(a);
    const auto y = environment_name(b);
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                  static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace win32

std::error_code prepare_kill_with_us() {
  // The job's kill-on-close does it: nothing runs at exit.
  return {};
}

std::optional<std::filesystem::path> find_program(std::string_view file_name,
                                                  const EnvLookup& env) {
  const auto search = env("PATH");
  if (!search) return std::nullopt;
  const std::wstring& list = search->native();
  const std::wstring name = win32::to_wide(file_name);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring entry = list.substr(start, end - start);
    start = end + 1;
    // The system's own search takes an entry in double quotes as the folder inside them.
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    const std::filesystem::path folder(entry);
    // "C:folder" and "\folder" are relative too: to a drive's current folder, or its root.
    if (folder.empty() || !folder.is_absolute()) continue;
    const auto candidate = folder / name;
    std::error_code error;
    // Windows has no execute permission bit: any file of the name is the program.
    if (!std::filesystem::is_regular_file(candidate, error) || error) continue;
    return candidate;
  }
  return std::nullopt;
}

std::error_code open_in_file_manager(const std::filesystem::path& folder, const EnvLookup&) {
  // The file manager is the system's own explorer.exe in the Windows folder, never one found on
  // the PATH, where any folder may come first.
  std::wstring windows(MAX_PATH, L'\0');
  const UINT length = ::GetSystemWindowsDirectoryW(windows.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return last_error();
  windows.resize(length);
  // An absolute folder never begins with "/", so explorer cannot take it for one of its switches.
  std::error_code error;
  const auto absolute = std::filesystem::absolute(folder, error);
  if (error) return error;
  SpawnOptions options;
  options.program = std::filesystem::path(windows) / L"explorer.exe";
  options.args = {win32::from_wide(absolute.native())};
  return start_unwaited(std::move(options));
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

void exit_now(int code) {
  std::fflush(nullptr);
  // Terminating ourselves runs neither exit handlers, static destructors nor DLL detach code;
  // closing our handles as we end ends the jobs of the children tied to us, with their trees.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  // Not reached: the call does not return for the calling process; this one says so to the
  // compiler.
  ::ExitProcess(static_cast<UINT>(code));
}

// ---- OutputFile ----------------------------------------------------------------------------

struct OutputFile::Impl {
  UniqueHandle handle;
};

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

std::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  impl->handle.reset(::CreateFileW(win32::file_path(path).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!impl->handle) return std::unexpected(last_error());
  return OutputFile(std::move(impl));
}

std::expected<OutputFile, std::error_code> OutputFile::duplicate() const {
  // A duplicated handle refers to the same file object, so it shares the position.
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), m_impl->handle.get(), ::GetCurrentProcess(), &copy,
                         0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_error());
  }
  auto impl = std::make_unique<Impl>();
  impl->handle.reset(copy);
  return OutputFile(std::move(impl));
}

std::error_code OutputFile::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(m_impl->handle.get(), bytes.data() + done, want, &wrote, nullptr)) {
      return last_error();
    }
    done += wrote;
  }
  return {};
}

std::error_code OutputFile::sync() {
  if (!::FlushFileBuffers(m_impl->handle.get())) return last_error();
  return {};
}

// ---- PipeReader ----------------------------------------------------------------------------

struct PipeReader::Impl {
  UniqueHandle handle;
  std::function<void()> idle_hook;
  LineBuffer lines;
};

PipeReader::PipeReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

bool PipeReader::read_line(std::string& line, std::size_t max_bytes) {
  line.clear();
  if (!m_impl) return false;
  auto& in = *m_impl;
  return in.lines.read_line(
      line, max_bytes,
      [&in](char* data, std::size_t size) -> std::size_t {
        if (in.idle_hook) {
          // Anonymous pipes cannot be made non-blocking; looking at what waits in one shows the
          // same moment: nothing more to read. A broken pipe shows it too, and the read below
          // then ends the stream.
          DWORD waiting = 0;
          if (!::PeekNamedPipe(in.handle.get(), nullptr, 0, nullptr, &waiting, nullptr) ||
              waiting == 0) {
            in.idle_hook();
          }
        }
        DWORD n = 0;
        // A broken pipe (every writer closed) is the end of the stream, as is any other error.
        if (!::ReadFile(in.handle.get(), data, static_cast<DWORD>(size), &n, nullptr) || n == 0) {
          in.handle.reset();
          return 0;
        }
        return n;
      },
      [&in] { return !in.handle; });
}

void PipeReader::on_idle(std::function<void()> hook) {
  if (!m_impl || !m_impl->handle) return;
  m_impl->idle_hook = std::move(hook);
}

void PipeReader::close() {
  if (!m_impl) return;
  m_impl->handle.reset();
  m_impl->lines.clear();
}

// ---- Process -------------------------------------------------------------------------------

struct Process::Impl {
  UniqueHandle process;
  UniqueHandle job;
  DWORD pid = 0;
  ProcessTie tie = ProcessTie::None;
  UniqueHandle out;
  UniqueHandle err;
  // Guards ending against the recorded end: once the end is recorded, nothing is terminated.
  std::mutex mutex;
  bool ended = false;
  int exit_code = 0;

  int finish() {
    std::lock_guard lock(mutex);
    if (!ended) {
      ended = true;
      exit_code = static_cast<int>(exit_code_of(process.get()));
    }
    return exit_code;
  }
};

Process::Process(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The old child is handled as its destructor would.
    Process old(std::move(*this));
    m_impl = std::move(other.m_impl);
  }
  return *this;
}

Process::~Process() {
  if (!m_impl) return;
  if (m_impl->tie == ProcessTie::KillWithUs) {
    kill_tree();
    (void)wait();
  }
}

std::expected<Process, std::error_code> Process::spawn(const SpawnOptions& options) {
  if (options.in.m_kind == Stdio::Kind::Pipe) {
    return std::unexpected(win32::error_code_of(ERROR_INVALID_PARAMETER));
  }
  auto impl = std::make_unique<Impl>();
  impl->tie = options.tie;

  // The child's ends of its streams, inheritable copies closed here once the child has them.
  std::vector<UniqueHandle> child_side;
  bool any_console_stream = false;
  UniqueHandle null_device;
  auto source_of = [&](const Stdio& stdio, DWORD std_id,
                       UniqueHandle* parent_end) -> std::expected<HANDLE, std::error_code> {
    switch (stdio.m_kind) {
      case Stdio::Kind::Inherit: {
        any_console_stream = true;
        const HANDLE own = ::GetStdHandle(std_id);
        if (!UniqueHandle::valid(own)) return nullptr;
        auto copy = inheritable_copy(own);
        // A standard handle that cannot be handed on (a console of an older system) leaves the
        // child that stream's console default.
        if (!copy) return nullptr;
        child_side.push_back(std::move(*copy));
        return child_side.back().get();
      }
      case Stdio::Kind::Null: {
        if (!null_device) {
          SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
          null_device.reset(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                          OPEN_EXISTING, 0, nullptr));
          if (!null_device) return std::unexpected(last_error());
        }
        return null_device.get();
      }
      case Stdio::Kind::File: {
        auto copy = inheritable_copy(stdio.m_file->m_impl->handle.get());
        if (!copy) return std::unexpected(copy.error());
        child_side.push_back(std::move(*copy));
        return child_side.back().get();
      }
      case Stdio::Kind::Pipe: {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!::CreatePipe(&read_end, &write_end, nullptr, pipe_bytes)) {
          return std::unexpected(last_error());
        }
        parent_end->reset(read_end);
        UniqueHandle write_owner(write_end);
        auto copy = inheritable_copy(write_end);
        if (!copy) return std::unexpected(copy.error());
        child_side.push_back(std::move(*copy));
        return child_side.back().get();
      }
    }
    return nullptr;
  };
  std::array<HANDLE, 3> streams{};
  {
    auto in = source_of(options.in, STD_INPUT_HANDLE, nullptr);
    if (!in) return std::unexpected(in.error());
    auto out = source_of(options.out, STD_OUTPUT_HANDLE, &impl->out);
    if (!out) return std::unexpected(out.error());
    auto err = source_of(options.err, STD_ERROR_HANDLE, &impl->err);
    if (!err) return std::unexpected(err.error());
    streams = {*in, *out, *err};
  }

  // Exactly the standard streams are inherited, each once, never any other handle of ours.
  std::vector<HANDLE> inherited;
  for (HANDLE handle : streams) {
    if (handle != nullptr &&
        std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
      inherited.push_back(handle);
    }
  }
  SIZE_T attribute_bytes = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_bytes);
  std::vector<unsigned char> attribute_storage(attribute_bytes);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_bytes)) {
    return std::unexpected(last_error());
  }
  struct AttributeListOwner {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeListOwner() { ::DeleteProcThreadAttributeList(list); }
  } attribute_owner{attributes};
  if (!inherited.empty() && !::UpdateProcThreadAttribute(
                                attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return std::unexpected(last_error());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams[0];
  startup.StartupInfo.hStdOutput = streams[1];
  startup.StartupInfo.hStdError = streams[2];
  startup.lpAttributeList = attributes;

  // A child with no stream on our console gets no console window of its own either.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  if (!any_console_stream) flags |= CREATE_NO_WINDOW;
  if (options.tie == ProcessTie::Detached)
    flags |= CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;

  const std::wstring program = options.program.native();
  std::wstring command_line =
      win32::to_wide(windows_command_line(win32::from_wide(program), options.args));
  std::wstring environment = child_environment(options);
  const std::wstring working_dir = options.working_dir ? options.working_dir->native() : L"";

  PROCESS_INFORMATION started{};
  auto create = [&](DWORD creation_flags) {
    return ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                            inherited.empty() ? FALSE : TRUE, creation_flags, environment.data(),
                            options.working_dir ? working_dir.c_str() : nullptr,
                            &startup.StartupInfo, &started);
  };
  BOOL created = create(flags);
  if (!created && (flags & CREATE_BREAKAWAY_FROM_JOB) != 0 &&
      ::GetLastError() == ERROR_ACCESS_DENIED) {
    // Our own job may not allow breaking away; the child then stays in it.
    created = create(flags & ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB));
  }
  if (!created) return std::unexpected(last_error());
  impl->process.reset(started.hProcess);
  UniqueHandle thread(started.hThread);
  impl->pid = started.dwProcessId;

  if (options.tie != ProcessTie::None) {
    // The child is still suspended: it cannot start a process of its own before it is in the
    // job, so nothing it starts escapes it.
    impl->job.reset(::CreateJobObjectW(nullptr, nullptr));
    bool in_job = static_cast<bool>(impl->job);
    if (in_job && options.tie == ProcessTie::KillWithUs) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      in_job = ::SetInformationJobObject(impl->job.get(), JobObjectExtendedLimitInformation,
                                         &limits, sizeof limits) != FALSE;
    }
    if (in_job) in_job = ::AssignProcessToJobObject(impl->job.get(), impl->process.get()) != FALSE;
    if (!in_job) {
      const auto error = last_error();
      // A child tied to us that could not be tied must not run at all.
      if (options.tie == ProcessTie::KillWithUs) {
        ::TerminateProcess(impl->process.get(), killed_exit_code);
        ::WaitForSingleObject(impl->process.get(), INFINITE);
        return std::unexpected(error);
      }
      impl->job.reset();
    }
  }
  ::ResumeThread(thread.get());
  return Process(std::move(impl));
}

std::uint32_t Process::id() const { return m_impl->pid; }

std::optional<PipeReader> Process::take_stdout() {
  if (!m_impl->out) return std::nullopt;
  auto reader = std::make_unique<PipeReader::Impl>();
  reader->handle = std::move(m_impl->out);
  return PipeReader(std::move(reader));
}

std::optional<PipeReader> Process::take_stderr() {
  if (!m_impl->err) return std::nullopt;
  auto reader = std::make_unique<PipeReader::Impl>();
  reader->handle = std::move(m_impl->err);
  return PipeReader(std::move(reader));
}

std::expected<int, std::error_code> Process::wait() {
  if (::WaitForSingleObject(m_impl->process.get(), INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(last_error());
  }
  return m_impl->finish();
}

std::expected<std::optional<int>, std::error_code> Process::wait_for(
    std::chrono::milliseconds timeout) {
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
  switch (::WaitForSingleObject(m_impl->process.get(), static_cast<DWORD>(ms))) {
    case WAIT_OBJECT_0:
      return m_impl->finish();
    case WAIT_TIMEOUT:
      return std::nullopt;
    default:
      return std::unexpected(last_error());
  }
}

void Process::kill_tree() {
  if (!m_impl) return;
  std::lock_guard lock(m_impl->mutex);
  if (m_impl->ended) return;
  // The process handle we hold keeps its id from naming another process, and the job holds only
  // this child and what it started.
  if (m_impl->job) {
    ::TerminateJobObject(m_impl->job.get(), killed_exit_code);
  } else {
    ::TerminateProcess(m_impl->process.get(), killed_exit_code);
  }
}

void Process::release() {
  if (!m_impl) return;
  // A child tied to us stays tied: its job still ends it when this program ends.
  if (m_impl->tie == ProcessTie::KillWithUs) (void)m_impl->job.release();
  m_impl.reset();
}

}  // namespace lrk::os
