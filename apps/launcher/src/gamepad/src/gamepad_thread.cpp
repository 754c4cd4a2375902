// Finding and loading SDL 3 and libusb on the controller thread, and starting that thread.
#include "lrk/gamepad/gamepad_thread.hpp"

#include <system_error>
#include <thread>

#include "lrk/os/thread.hpp"
#include "lrk/paths/names.hpp"

namespace lrk::gamepad {

std::vector<std::filesystem::path> sdl_candidates(
    const std::optional<std::filesystem::path>& engine_dir, const std::filesystem::path& exe_dir) {
  std::vector<std::filesystem::path> candidates;
  if (engine_dir) {
    candidates.push_back(*engine_dir / "deps" / "bin" / names::sdl3_library);
    candidates.push_back(*engine_dir / "deps" / "lib" / names::sdl3_library);
  }
  candidates.push_back(exe_dir / names::sdl3_library);
  return candidates;
}

std::vector<os::DynamicLibrary> load_libusb(const std::vector<std::filesystem::path>& candidates) {
  std::vector<os::DynamicLibrary> loaded;
  for (const auto& candidate : candidates) {
    auto path = candidate.parent_path() / names::libusb_library;
    std::error_code error;
    // A folder of that name does not count, nor a path that cannot be examined.
    if (!std::filesystem::is_regular_file(path, error) || error) continue;
    // The first folder that holds it is the only one tried.
    if (auto library = os::DynamicLibrary::open(path)) loaded.push_back(std::move(*library));
    break;
  }
  return loaded;
}

void run_gamepad_thread(Sender<bool> reply, RequestReceiver requests,
                        std::shared_ptr<EventSink> sink, std::shared_ptr<const FocusSource> focus,
                        std::vector<std::filesystem::path> candidates) noexcept {
  try {
    // Declared first so that it is unloaded last, after SDL, however this body ends.
    std::vector<os::DynamicLibrary> libusb = load_libusb(candidates);
    std::optional<SdlApi> api;
    for (const auto& candidate : candidates) {
      auto library = os::DynamicLibrary::open(candidate);
      if (!library) continue;
      auto table = SdlApi::load(std::move(*library));
      if (!table) continue;  // the library is unloaded already
      api.emplace(std::move(*table));
      break;
    }
    if (!api) {
      (void)reply.send(false);
      return;
    }
    (void)reply.send(true);
    SdlApi table = std::move(*api);
    api.reset();
    gamepad_loop(std::move(table), std::move(requests), std::move(sink), std::move(focus));
  } catch (...) {
    // A broken invariant ends this thread only; without a reply the starter sees none.
  }
}

std::optional<RequestSender> start_gamepad_thread(std::vector<std::filesystem::path> candidates,
                                                  std::shared_ptr<EventSink> sink,
                                                  std::shared_ptr<const FocusSource> focus,
                                                  std::chrono::milliseconds wait) {
  try {
    auto [request_sender, request_receiver] = make_channel<GamepadRequest>();
    auto [reply_sender, reply_receiver] = make_channel<bool>();
    std::thread thread([reply = std::move(reply_sender), requests = std::move(request_receiver),
                        sink = std::move(sink), focus = std::move(focus),
                        candidates = std::move(candidates)]() mutable {
      try {
        os::set_current_thread_name("lrk-sdl");
      } catch (...) {
        // An unnamed thread serves the gamepads just as well.
      }
      run_gamepad_thread(std::move(reply), std::move(requests), std::move(sink), std::move(focus),
                         std::move(candidates));
    });
    thread.detach();
    auto started = reply_receiver.recv_until(std::chrono::steady_clock::now() + wait);
    if (started && *started) return std::move(request_sender);
    return std::nullopt;
  } catch (...) {
    // A thread that cannot be started means a launcher without gamepads, nothing more.
    return std::nullopt;
  }
}

}  // namespace lrk::gamepad
