// A page's command message, the typed argument readers every command uses and the file
// dialog's options, with the framework commands' admission by name.
#include <memory>
#include <string>

#include "lrk/fuzzing/input.hpp"
#include "lrk/window/call.hpp"
#include "lrk/window/dialog_options.hpp"
#include "lrk/window/permissions.hpp"

namespace {

using namespace lrk;
using namespace lrk::window;

// Answers go nowhere; the target only checks that each call is answered at most once.
class CountingReply final : public detail::ReplySlot {
 public:
  explicit CountingReply(int& count) : m_count(count) {}
  void send(bool, std::string) override { ++m_count; }

 private:
  int& m_count;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PermissionTables tables = main_permission_tables();
  auto message = read_command_message(fuzzing::as_text(data, size));
  if (!message) return 0;
  (void)admit_plugin_command(tables, message->name, "main", PageOrigin::Local);
  int answers = 0;
  {
    Call call(message->name, std::move(message->args), "main", AppHandle{},
              std::make_unique<CountingReply>(answers));
    (void)call.command_for_errors();
    std::vector<std::string> keys = {"event", "handler", "label", "options", "key", "value"};
    for (const auto& member : call.args().members) keys.push_back(member.key);
    for (const std::string& key : keys) {
      (void)call.text(key);
      (void)call.optional_text(key);
      (void)call.text_list(key);
      (void)call.u32(key);
      (void)call.f32(key);
      (void)call.boolean(key);
      (void)call.value(key);
    }
    if (auto options = read_dialog_options(call)) {
      for (const FileFilter& filter : options->filters) {
        for (const std::string& extension : filter.extensions) (void)pattern_for(extension);
      }
    }
  }
  fuzzing::require(answers == 1, "an unanswered call is answered once when it ends");
  return 0;
}
