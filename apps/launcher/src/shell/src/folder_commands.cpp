// The folders the player can open, the newest log's end, the space of a disk and the licences.
#include <fstream>
#include <iterator>
#include <vector>

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/base/text.hpp"
#include "lrk/paths/game_layout.hpp"
#include "lrk/shell/commands.hpp"
#include "lrk/system/disk_space.hpp"

namespace lrk::shell {

namespace fs = std::filesystem;

namespace {

// A name whose extension is exactly "log", with something before the dot: "run.log.log" is one,
// ".log" and "notes.LOG" are not.
bool is_log_name(const fs::path::string_type& name) {
  const auto dot = name.rfind('.');
  if (dot == fs::path::string_type::npos || dot == 0) return false;
  return name.compare(dot + 1, fs::path::string_type::npos, fs::path("log").native()) == 0;
}

// The file's bytes, or for a file above the limit its last `limit` bytes. A line cut by the
// window's start is left out, unless it is the only line the window holds: then its end is kept,
// less the bytes of a character the cut split. None when it cannot be read.
std::optional<std::string> read_log(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  if (size <= log_tail_read_limit) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    return std::move(*text);
  }
  std::ifstream in(path, std::ios::binary);
  // One byte more than the window: the one before it tells whether the window starts a line.
  if (!in.seekg(static_cast<std::streamoff>(size - log_tail_read_limit - 1))) return std::nullopt;
  std::string text(log_tail_read_limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.gcount() == 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  const bool starts_a_line = text.front() == '\n';
  text.erase(0, 1);
  if (starts_a_line) return text;
  const auto first_break = text.find('\n');
  if (first_break != std::string::npos && first_break + 1 < text.size()) {
    text.erase(0, first_break + 1);
    return text;
  }
  // A UTF-8 character is at most four bytes long, so a cut leaves at most three of its
  // continuation bytes.
  std::size_t cut = 0;
  while (cut < 3 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    ++cut;
  }
  text.erase(0, cut);
  return text;
}

std::string last_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  const std::size_t first = lines.size() > log_tail_lines ? lines.size() - log_tail_lines : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i != first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

}  // namespace

Status open_folder(App& app, std::string_view kind) {
  const Config config = *app.config.lock();
  const fs::path game = game_dir(config, app.paths);
  fs::path folder;
  if (kind == "game") {
    folder = game;
  } else if (kind == "logs") {
    folder = game / "logs";
  } else if (kind == "saves") {
    folder = saves_dir(game);
  } else if (kind == "data") {
    folder = app.paths.data_dir;
  } else if (kind == "engine") {
    if (!app.paths.engine_dir) return fail("no engine");
    folder = *app.paths.engine_dir;
  } else {
    return fail("unknown folder");
  }

  std::error_code error;
  // An empty game folder is the current folder, which exists.
  if (!folder.empty()) fs::create_directories(folder, error);
  if (error) return fail(io_error_text(error));
  // Absolute, so that a folder named like "-x" can never read as an option of the opener.
  const fs::path absolute = folder.empty() ? fs::current_path(error) : fs::absolute(folder, error);
  if (error) return fail(io_error_text(error));
  if (auto opened = app.folder_opener(absolute)) return fail(io_error_text(opened));
  return {};
}

std::string log_tail(App& app, std::string_view kind) {
  const Config config = *app.config.lock();
  const fs::path folder =
      (kind == "game" ? game_dir(config, app.paths) : app.paths.data_dir) / "logs";

  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return "";
  std::optional<fs::path> newest;
  fs::file_time_type newest_time;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const fs::path& path = entries->path();
    if (!is_log_name(path.filename().native())) continue;
    const auto time = entries->last_write_time(error);
    if (error) {
      error.clear();
      continue;
    }
    // Of two with the same time, the later one in the listing.
    if (!newest || time >= newest_time) {
      newest = path;
      newest_time = time;
    }
  }
  if (!newest) return "";
  const auto text = read_log(*newest);
  if (!text || !is_valid_utf8(*text)) return "";
  return last_lines(*text);
}

std::string disk_info(std::string_view path) {
  return system::write_disk_info(system::disk_space(path));
}

std::string_view engine_notices_separator() {
  return "\n\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500 Engine (Sorel Recomp) "
         "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n";
}

std::string licenses(const App& app) {
  std::string text(NOTICES_TEXT);
  if (!app.paths.engine_dir) return text;
  auto engine = read_file(*app.paths.engine_dir / "source" / "THIRD_PARTY_NOTICES.md");
  if (engine && is_valid_utf8(*engine)) {
    text += engine_notices_separator();
    text += *engine;
  }
  return text;
}

}  // namespace lrk::shell
