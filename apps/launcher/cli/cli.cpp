// lrk-cli's entry: the dispatch by command word, the option reader, and the info and play
// commands.
#include "lrk/cli/cli.hpp"

#include <fmt/format.h>

#include <system_error>

#include "lrk/base/text.hpp"
#include "lrk/cli/commands.hpp"
#include "lrk/game/headless.hpp"

namespace lrk::cli {

namespace fs = std::filesystem;

namespace {

// Turns the argument list into one command and its exit code. cli_main looks for "--apply-update"
// first, then drops one leading "cli" and compares the next word, so each command receives a list
// that still starts with its own name. Options are not parsed up front: opt_value searches the
// whole list whenever one is asked for. For info, engine_debug_text walks the path one code point
// at a time, with next_code_point moving the position and is_printable choosing between raw bytes
// and an escape.
int usage(const Console& console) {
  write_line(console.err, usage_text);
  return exit_code::usage;
}

// Decodes one code point of valid UTF-8 at `at` and moves past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  // Where char is signed, bytes from 0x80 up are negative and would fail every lead-byte test
  // below; the cast keeps them at 128 to 255.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 1;
  char32_t c = lead;
  // The longest form is tested first because 0xF0 also passes the tests for 0xE0 and 0xC0. For the
  // bytes C3 A9 the lead gives 0x03, and the loop then makes (0x03 << 6) | 0x29 = 0xE9.
  if (lead >= 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    c = lead & 0x1F;
  }
  for (int i = 1; i < length && at + static_cast<std::size_t>(i) < text.size(); ++i) {
    c = (c << 6) | (byte(at + static_cast<std::size_t>(i)) & 0x3F);
  }
  // Moves by the full length even when the text ended early, so `at` can pass the end; a caller
  // must loop on `at < size`, not on equality.
  at += static_cast<std::size_t>(length);
  return c;
}

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Controls, format characters, separators other than the space, private-use characters and
// noncharacters: what a terminal would not show as a visible character of its own.
bool is_printable(char32_t c) {
  if (c < 0x20 || in(c, 0x7F, 0x9F)) return false;
  // Spaces other than U+0020, and the line and paragraph separators.
  if (c == 0xA0 || c == 0x1680 || in(c, 0x2000, 0x200A) || c == 0x2028 || c == 0x2029 ||
      c == 0x202F || c == 0x205F || c == 0x3000) {
    return false;
  }
  // Format characters.
  if (c == 0xAD || in(c, 0x600, 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
      in(c, 0x890, 0x891) || c == 0x8E2 || c == 0x180E || in(c, 0x200B, 0x200F) ||
      in(c, 0x202A, 0x202E) || in(c, 0x2060, 0x2064) || in(c, 0x2066, 0x206F) || c == 0xFEFF ||
      in(c, 0xFFF9, 0xFFFB) || c == 0x110BD || c == 0x110CD || in(c, 0x13430, 0x1343F) ||
      in(c, 0x1BCA0, 0x1BCA3) || in(c, 0x1D173, 0x1D17A) || c == 0xE0001 ||
      in(c, 0xE0020, 0xE007F)) {
    return false;
  }
  // Private use.
  if (in(c, 0xE000, 0xF8FF) || in(c, 0xF0000, 0xFFFFD) || in(c, 0x100000, 0x10FFFD)) {
    return false;
  }
  // Noncharacters.
  if (in(c, 0xFDD0, 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return false;
  // Unassigned code points also end here, because only the ranges above are turned away.
  return true;
}

}  // namespace

void write_line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

std::optional<std::string> opt_value(Args args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 < args.size()) return args[i + 1];
    // The name was the last argument, so it has no value in this form, but an earlier
    // "<name>=<value>" can still supply one.
    break;
  }
  // The "=" is part of the prefix so that "--out" does not match an argument such as "--output=x".
  const std::string prefix = std::string(name) + "=";
  for (const auto& arg : args) {
    if (arg.starts_with(prefix)) return arg.substr(prefix.size());
  }
  return std::nullopt;
}

// The result views the same strings, so it is valid only as long as the caller's list.
Args strip_cli_prefix(Args args) { return args.subspan(1); }

fs::path command_path(std::string_view value) {
  fs::path path = path_from_text(value);
  // Returned before fs::absolute is asked, so that an empty value cannot turn into the current
  // folder.
  if (value.empty()) return path;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute;
}

std::string engine_debug_text(const std::optional<fs::path>& engine_dir) {
  if (!engine_dir) return "None";
  const std::string text = path_text(*engine_dir);
  std::string shown = "Some(\"";
  // There is no step in the loop header: next_code_point advances `at` past one whole character.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = next_code_point(text, at);
    switch (c) {
      case U'\\':
        shown += "\\\\";
        break;
      case U'"':
        shown += "\\\"";
        break;
      case U'\t':
        shown += "\\t";
        break;
      case U'\r':
        shown += "\\r";
        break;
      case U'\n':
        shown += "\\n";
        break;
      case U'\0':
        shown += "\\0";
        break;
      default:
        if (is_printable(c)) {
          // Copies the character's original bytes, from `start` up to the new `at`, so nothing has
          // to be encoded again.
          shown.append(text, start, at - start);
        } else {
          shown += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
    }
  }
  shown += "\")";
  return shown;
}

int cmd_info(const Paths& paths, const Console& console) {
  // The three labels are padded to eight columns so that the values line up; anything reading
  // these lines depends on the exact spacing.
  write_line(console.out, fmt::format("version {}", release_version));
  write_line(console.out, fmt::format("engine  {}", engine_debug_text(paths.engine_dir)));
  write_line(console.out, fmt::format("data    {}", path_text(paths.data_dir)));
  return exit_code::ok;
}

int cmd_play(Args args) {
  std::optional<fs::path> game_dir;
  // "--out=" yields an empty path here, which is not the same as no path at all.
  if (auto value = opt_value(args, "--out")) game_dir = command_path(*value);
  return play_headless(game_dir, "--out");
}

int cli_main(Args args, const Console& console) {
  if (args.empty()) return usage(console);
  // The update applier is started as "--apply-update <staging>" and nothing else; a leading
  // "cli" does not reach it.
  if (args[0] == "--apply-update") {
    if (args.size() == 1) {
      write_line(console.err, "Missing update staging directory");
      return exit_code::apply_failed;
    }
    return run_apply_update(args[1], console);
  }
  if (args[0] == "cli") {
    args = strip_cli_prefix(args);
    // A lone "cli" leaves an empty list, and args[0] below needs an element. Only one "cli" is
    // removed, so "cli cli info" ends in the usage text.
    if (args.empty()) return usage(console);
  }
  const std::string& command = args[0];
  if (command == "verify") return cmd_verify(args, console);
  if (command == "prepare") return cmd_prepare(args, console);
  if (command == "play") {
    std::fflush(console.out);
    return cmd_play(args);
  }
  if (command == "info") return cmd_info(discover_paths(), console);
  return usage(console);
}

}  // namespace lrk::cli
