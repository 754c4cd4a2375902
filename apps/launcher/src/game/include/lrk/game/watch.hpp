// Following one run of the game to its end: the exit code, the session's frame rate from the
// game log, and the "game" events that tell the pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lrk/events/game_watch_host.hpp"
#include "lrk/game/launch.hpp"

namespace lrk {

struct GameSession {
  RunningGame game;
  std::shared_ptr<GameWatchHost> host;
};

// The payloads of the event "game", keys in alphabetical order: {"kind":"started"},
// {"fps":<number or null>,"kind":"perf"}, {"code":<number or null>,"kind":"exited"}.
std::string game_started_json();
std::string game_perf_json(double fps);
std::string game_exited_json(std::optional<std::int32_t> code);

// The session's frame rate: in the first line of the log holding "frametime: exit:", the word
// after the first "mean ", read as a decimal number (signs, exponent, infinity and not-a-number
// accepted). None when the log cannot be read, is not UTF-8 throughout, has no such line, or the
// word is missing or no number. Reads the log piece by piece: only the current line is held,
// and of a line only its first 1 MiB.
std::optional<double> read_session_fps(const std::filesystem::path& log);

// Waits for the game to end, emits "perf" (when the log has a frame rate) and "exited", then
// tells the host the game ended and lets it take the gamepads back. Nothing is reported as an
// error; an exit code that cannot be read is sent as null.
void watch_game(GameSession session);

// The body of the watch thread: watch_game, with any failure ending only this thread.
void game_watch_thread_main(GameSession session);

}  // namespace lrk
