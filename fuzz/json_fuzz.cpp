// The strict JSON reader and the typed reads every record reader is built on.
#include <array>
#include <string_view>

#include "lrk/base/json.hpp"
#include "lrk/fuzzing/input.hpp"

namespace {

using namespace lrk;

// Every typed read of every value, down the whole tree.
void read_all(const json::Value& value, int depth) {
  (void)json::describe(value);
  (void)json::as_string(value);
  (void)json::as_bool(value);
  (void)json::as_unsigned(value, UINT64_MAX, "u64");
  (void)json::as_unsigned(value, UINT32_MAX, "u32");
  (void)json::as_signed(value, INT64_MIN, INT64_MAX, "i64");
  (void)json::as_number(value);
  (void)json::as_optional_string(value);
  static constexpr std::array<std::string_view, 3> fields = {"a", "b", "c"};
  if (auto record = json::Record::read(value, fields, "struct Fuzz")) {
    for (const std::string_view field : fields) (void)record->require(field);
  }
  if (depth > 300) return;
  for (const auto& item : value.items) read_all(item, depth + 1);
  for (const auto& member : value.members) read_all(member.value, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = json::parse(fuzzing::as_text(data, size));
  if (value) read_all(*value, 0);
  return 0;
}
