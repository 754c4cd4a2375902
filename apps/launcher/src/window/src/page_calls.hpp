// What the page bridge does alike on every system: a page's command message becomes a Call that
// is admitted (framework commands through the permission tables, the application's through its
// dispatcher) and answered in the page's envelope; the event subscriptions of the page now shown;
// and the framework commands of the window buttons and the drag regions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_shared.hpp"
#include "lrk/window/application.hpp"

namespace lrk::window::detail {

// The answer as the page's bridge receives it: {"ok":true,"value":<answer>} or
// {"ok":false,"error":"<text>"}, always valid UTF-8. An answer that is not JSON text becomes a
// failure. The page decodes it with JSON.parse, so an answer can never be run as script.
std::string answer_envelope(bool ok, const std::string& payload);

// The reply of one page call: the answer goes to the main thread, which finishes call `id`.
class QueuedReply final : public ReplySlot {
 public:
  QueuedReply(std::shared_ptr<AppShared> shared, std::uint64_t id)
      : m_shared(std::move(shared)), m_id(id) {}

  void send(bool ok, std::string payload) override {
    m_shared->queue->post([host = m_shared->host, id = m_id, ok, payload = std::move(payload)] {
      host->finish_reply(id, ok, payload);
    });
  }

 private:
  std::shared_ptr<AppShared> m_shared;
  std::uint64_t m_id;
};

// The page side of one window, on the main thread. Each system's window derives from it and
// supplies the toolkit half.
class PageCalls {
 public:
  virtual ~PageCalls() = default;

  // Runs one command message of an embedded page; `reply` gets the answer, now or later. Whatever
  // the message holds, the program goes on: a failure rejects the call with the reason.
  void run_page_message(std::string_view text, std::unique_ptr<ReplySlot> reply);

  // The events that the page has subscribed to, as the JSON text [[[handler ids], payload], ...]
  // (payloads as strings, for JSON.parse on the page); none when no event has a subscriber.
  std::optional<std::string> event_batch(const std::vector<PostedEvent>& events) const;
  // Adds one entry of that text for `event` to `batch` (which starts "[" and is closed with "]"
  // by the caller) when the page has subscribed to it; false when it has not.
  bool add_to_event_batch(std::string& batch, const PostedEvent& event) const;

  // A new document starts without subscriptions; the old page's ids mean nothing to it.
  void forget_page();

 protected:
  virtual AppHandle page_app() const = 0;
  virtual const PermissionTables& page_permissions() const = 0;
  virtual const Dispatcher& page_dispatcher() const = 0;

  // The toolkit half of the window commands; none is called once the window is gone.
  virtual bool window_exists() const = 0;
  virtual void minimize_window() = 0;
  virtual void maximize_or_restore() = 0;
  virtual void close_window() = 0;  // as the system's close: the hook hears the request
  virtual void start_dragging() = 0;
  virtual bool window_maximized() const = 0;
  virtual bool window_focused() const = 0;
  virtual void open_dialog(Call& call) = 0;  // answers the call, now or later

  // Toggles maximise when the window may be resized and maximised.
  virtual bool may_maximize() const = 0;

 private:
  void run_plugin_command(Call& call);
  Result<std::string> listen(const Call& call);
  Result<std::string> unlisten(const Call& call);
  Result<std::string> window_command(std::string_view command, const Call& call);

  // Subscriptions of the page now shown: event name -> handler ids in subscription order.
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> m_listeners;
  std::size_t m_listener_count = 0;
};

// The script that hands a batch from event_batch to the page's handlers; it reads the batch text
// from a variable named `batch`. Each handler gets a copy of its own; one that throws loses this
// one event only.
inline constexpr std::string_view deliver_events_script =
    "const bridge = window.__LRK_BRIDGE__;"
    "for (const [ids, payload] of JSON.parse(batch)) {"
    "  for (const id of ids) {"
    "    if (!bridge || typeof bridge.deliver !== 'function') return;"
    "    try { bridge.deliver(id, JSON.parse(payload)); } catch (error) {}"
    "  }"
    "}";

}  // namespace lrk::window::detail
