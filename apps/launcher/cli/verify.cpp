// lrk-cli verify: the packages checked against the game profile, the report printed indented.
#include <optional>

#include "lrk/cli/commands.hpp"

namespace lrk::cli {

namespace fs = std::filesystem;

std::string print_verify_report(const nup::VerifyReport& report) {
  return nup::report_json(report).dump(2, ' ', false, json::Writer::error_handler_t::replace);
}

int cmd_verify(Args args, const Console& console) {
  const auto game = opt_value(args, "--game");
  if (!game) {
    write_line(console.err, usage_text);
    return exit_code::usage;
  }
  // Any present value counts, the empty one included: it names no file and fails to open.
  std::optional<fs::path> update;
  if (const auto value = opt_value(args, "--update")) update = command_path(*value);

  const auto report = nup::verify_game_files(command_path(*game), update);
  if (!report) {
    write_line(console.err, report.error());
    return exit_code::check_failed;
  }
  write_line(console.out, print_verify_report(*report));
  return report->ok ? exit_code::ok : exit_code::check_failed;
}

}  // namespace lrk::cli
