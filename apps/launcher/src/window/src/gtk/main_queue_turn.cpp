// The main queue's wake-up on GLib's default main context: an idle source.
#include <glib.h>

#include "main_queue.hpp"

namespace lrk::window::detail {

namespace {

gboolean run_queue(gpointer data) {
  static_cast<std::shared_ptr<MainQueue>*>(data)->get()->run_pending();
  return G_SOURCE_REMOVE;
}

void release_queue(gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); }

}  // namespace

void MainQueue::schedule_turn() {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queue, new std::shared_ptr<MainQueue>(shared_from_this()),
                  release_queue);
}

}  // namespace lrk::window::detail
