// The controller thread "lrk-sdl": where SDL 3 is looked for, the libusb preload, loading SDL
// and the hand-over to the loop; and the start of the thread with its start-up reply.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "lrk/events/channel.hpp"
#include "lrk/events/event_sink.hpp"
#include "lrk/gamepad/gamepad_loop.hpp"
#include "lrk/os/dynamic_library.hpp"

namespace lrk::gamepad {

// The SDL 3 library paths in trial order: <engine>/deps/bin/<SDL3>, <engine>/deps/lib/<SDL3>
// (only with an engine folder), then <exe_dir>/<SDL3> (relative when exe_dir is "."). The library
// name is the platform's (libSDL3.so.0, SDL3.dll). Looks at nothing on disk.
std::vector<std::filesystem::path> sdl_candidates(
    const std::optional<std::filesystem::path>& engine_dir, const std::filesystem::path& exe_dir);

// Preloads libusb from the first candidate folder that holds the platform's libusb file as a
// regular file; one load attempt at most, and a failed one is not followed by another folder.
// Empty when nothing was loaded.
std::vector<os::DynamicLibrary> load_libusb(const std::vector<std::filesystem::path>& candidates);

// The body of the controller thread. Preloads libusb, loads the first candidate that has all
// the SDL entry points, sends exactly one start-up reply (true: SDL loaded, the loop runs now;
// false: no candidate gave a table), runs the loop until no request sender is left, then
// unloads SDL and after it libusb. Never throws: a failure ends only this thread.
void run_gamepad_thread(Sender<bool> reply, RequestReceiver requests,
                        std::shared_ptr<EventSink> sink, std::shared_ptr<const FocusSource> focus,
                        std::vector<std::filesystem::path> candidates) noexcept;

inline constexpr std::chrono::seconds gamepad_start_wait{5};

// Starts the thread "lrk-sdl" running run_gamepad_thread (detached, never joined) and waits up to
// `wait` for its start-up reply. The request sender when the reply was true; none after a false
// reply, a time-out, a thread that ended without replying or could not be started. Never fails.
std::optional<RequestSender> start_gamepad_thread(
    std::vector<std::filesystem::path> candidates, std::shared_ptr<EventSink> sink,
    std::shared_ptr<const FocusSource> focus, std::chrono::milliseconds wait = gamepad_start_wait);

}  // namespace lrk::gamepad
