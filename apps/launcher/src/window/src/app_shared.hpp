// What every AppHandle shares with the running application.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "main_queue.hpp"

namespace lrk::window::detail {

// The application's side of the handle; its functions run on the main thread only.
class Host {
 public:
  virtual ~Host() = default;
  virtual void deliver_events(const std::vector<PostedEvent>& events) = 0;
  virtual void request_exit(int code) = 0;
  // Hands the answer of page call `id` to the page that sent it; an id already answered, or of
  // a page that has gone, is ignored.
  virtual void finish_reply(std::uint64_t id, bool ok, const std::string& payload) = 0;
};

struct AppShared {
  std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  std::atomic<bool> main_focused{false};
  // Set before the first handle is given out and never changed; dereferenced only by tasks of
  // `queue`, which is closed before the host goes away.
  Host* host = nullptr;
};

}  // namespace lrk::window::detail
