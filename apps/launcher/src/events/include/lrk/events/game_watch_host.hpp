// What following a running game reports back to the launcher.
#pragma once

#include <string>

namespace lrk {

// What the watch needs of the running launcher. Called on the watch thread.
class GameWatchHost {
 public:
  virtual ~GameWatchHost() = default;
  // Emits the event "game" with this JSON payload to every page; a failure is ignored.
  virtual void emit_game_event(const std::string& payload) = 0;
  // The game no longer runs: clears the launcher's playing flag.
  virtual void game_ended() = 0;
  // Lets the controller thread take the gamepads back, when there is one; does not wait.
  virtual void resume_gamepads() = 0;
};

}  // namespace lrk
