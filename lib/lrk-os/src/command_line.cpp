// The Windows command line of an argument vector: the same text on every system, so that the
// quoting is tested wherever the tests run.
#include "lrk/os/process.hpp"

namespace lrk::os {

namespace {

// Quotes one argument so that the C runtime's and CommandLineToArgvW's parsing gives it back
// unchanged: backslashes are literal except before a quote, where each one must be doubled.
void append_quoted(std::string& line, std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // The closing quote must not be escaped by backslashes at the end.
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line;
  // The program name is read up to the next quote, without any escapes: it is always quoted, and
  // a name holding a quote cannot be written at all (Windows file names never hold one).
  line += '"';
  line += program;
  line += '"';
  for (const auto& arg : args) {
    line += ' ';
    append_quoted(line, arg);
  }
  return line;
}

}  // namespace lrk::os
