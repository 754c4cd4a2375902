// The game watch: exit code, frame-rate summary read from the log piece by piece, events.
#include "lrk/game/watch.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string_view>

#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"

namespace lrk {

namespace {

// Waits for a started game to end, then tells the session's host: a frame-rate event if the log
// gives one, an exit event, game_ended and last resume_gamepads. read_session_fps reads the log in
// fixed pieces, keeps the first line that holds the summary marker and passes it to summary_value,
// which takes the number after "mean ". Utf8Checker sees the same pieces, and a log that is not
// wholly well-formed UTF-8 gives no frame rate. The JSON functions only build texts; watch_game
// sends them.
constexpr std::string_view summary_marker = "frametime: exit:";
constexpr std::string_view mean_marker = "mean ";
// At most 1 MiB of a line is kept; a marker beyond that is not seen.
constexpr std::size_t max_line_bytes = std::size_t{1} << 20;

// Checks UTF-8 fed in pieces of any size: well-formed sequences only (no overlong forms, no
// surrogates, nothing above U+10FFFF).
class Utf8Checker {
 public:
  void feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (!m_valid) return;
      const auto byte = static_cast<unsigned char>(c);
      if (m_needed == 0) {
        if (byte < 0x80) continue;
        if (byte >= 0xC2 && byte <= 0xDF) {
          start(1, 0x80, 0xBF);
        } else if (byte == 0xE0) {
          start(2, 0xA0, 0xBF);
        } else if (byte == 0xED) {
          // Without the lower limit, ED A0 80 would pass as the surrogate U+D800.
          start(2, 0x80, 0x9F);
        } else if (byte >= 0xE1 && byte <= 0xEF) {
          start(2, 0x80, 0xBF);
        } else if (byte == 0xF0) {
          start(3, 0x90, 0xBF);
        } else if (byte >= 0xF1 && byte <= 0xF3) {
          start(3, 0x80, 0xBF);
        } else if (byte == 0xF4) {
          start(3, 0x80, 0x8F);
        } else {
          m_valid = false;
        }
        continue;
      }
      if (byte < m_low || byte > m_high) {
        m_valid = false;
        return;
      }
      // Only the first continuation byte has a narrowed range; the later ones take the full 80 to
      // BF.
      m_low = 0x80;
      m_high = 0xBF;
      --m_needed;
    }
  }
  // Valid so far and not inside a sequence.
  bool valid_at_end() const { return m_valid && m_needed == 0; }

 private:
  void start(int needed, unsigned char low, unsigned char high) {
    m_needed = needed;
    m_low = low;
    m_high = high;
  }
  bool m_valid = true;
  int m_needed = 0;
  unsigned char m_low = 0x80;
  unsigned char m_high = 0xBF;
};

// The next code point of valid UTF-8 text at `at`, and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A line cut at max_line_bytes can end inside a sequence; the limit keeps the loop below within
  // the text.
  length = std::min(length, text.size() - at);
  // The mask keeps the lead byte's payload bits: E2 80 83 has length 3, so 0x0F leaves 2, and the
  // loop makes 0x80, then 0x2003.
  char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {c, length};
}

std::optional<double> parse_number(std::string_view word) {
  // from_chars accepts a minus but no plus, so one plus is taken off here and "+-1" or "++1" is
  // refused.
  if (word.starts_with('+')) {
    word.remove_prefix(1);
    if (word.starts_with('-') || word.starts_with('+')) return std::nullopt;
  }
  if (word.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::general);
  // The whole word must be the number: "59.9fps" gives none.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The number after the first "mean " of a summary line.
std::optional<double> summary_value(std::string_view line) {
  const auto mean = line.find(mean_marker);
  if (mean == std::string_view::npos) return std::nullopt;
  std::size_t at = mean + mean_marker.size();
  while (at < line.size()) {
    const auto [c, length] = decode_at(line, at);
    if (!is_white_space(c)) break;
    at += length;
  }
  std::size_t end = at;
  while (end < line.size()) {
    const auto [c, length] = decode_at(line, end);
    if (is_white_space(c)) break;
    end += length;
  }
  return parse_number(line.substr(at, end - at));
}

std::string event_json(const char* key, std::optional<double> value, const char* kind) {
  json::Writer object = json::Writer::object();
  // JSON has no infinity or NaN, which from_chars can return, so these become null.
  if (value && std::isfinite(*value)) {
    object[key] = *value;
  } else {
    object[key] = nullptr;
  }
  object["kind"] = kind;
  return object.dump();
}

}  // namespace

std::string game_started_json() { return R"({"kind":"started"})"; }

std::string game_perf_json(double fps) { return event_json("fps", fps, "perf"); }

std::string game_exited_json(std::optional<std::int32_t> code) {
  json::Writer object = json::Writer::object();
  if (code) {
    object["code"] = *code;
  } else {
    object["code"] = nullptr;
  }
  object["kind"] = "exited";
  return object.dump();
}

std::optional<double> read_session_fps(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return std::nullopt;
  Utf8Checker utf8;
  std::optional<std::string> summary;
  std::string line;
  bool line_cut = false;
  // Ends the current line: the first one with the marker becomes the summary. The clear also gives
  // a moved-from string a known state again.
  auto end_line = [&] {
    if (!summary && line.find(summary_marker) != std::string::npos) {
      if (line.ends_with('\r')) line.pop_back();
      summary = std::move(line);
    }
    line.clear();
    line_cut = false;
  };
  std::array<char, 64 * 1024> buffer{};
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    // The last, short read sets the fail bit but still delivers bytes, so the count decides, not
    // the stream's state.
    if (got == 0) break;
    const std::string_view piece(buffer.data(), got);
    // Every byte counts towards the UTF-8 check, also after the summary line was found.
    utf8.feed(piece);
    if (summary) continue;
    std::size_t at = 0;
    while (at < piece.size()) {
      const auto feed = piece.find('\n', at);
      const auto stop = feed == std::string_view::npos ? piece.size() : feed;
      if (!line_cut) {
        // With 1,048,570 bytes held and 10 more to come, 6 are taken; line_cut then drops the rest
        // up to the line feed.
        line.append(piece.substr(at, std::min(stop - at, max_line_bytes - line.size())));
        line_cut = line.size() >= max_line_bytes;
      }
      // The unfinished line stays in `line`, so a marker split between two pieces is still found.
      if (feed == std::string_view::npos) break;
      end_line();
      at = feed + 1;
      if (summary) break;
    }
  }
  if (in.bad()) return std::nullopt;
  // The last line may have no line feed.
  if (!summary) end_line();
  if (!utf8.valid_at_end() || !summary) return std::nullopt;
  return summary_value(*summary);
}

void watch_game(GameSession session) {
  std::optional<std::int32_t> code;
  // The log is read only after the game has ended, since the summary is written at its exit. A
  // failed wait leaves the code empty, sent as null.
  if (auto status = session.game.child.wait()) code = static_cast<std::int32_t>(*status);
  if (const auto fps = read_session_fps(session.game.log_path)) {
    session.host->emit_game_event(game_perf_json(*fps));
  }
  session.host->emit_game_event(game_exited_json(code));
  session.host->game_ended();
  session.host->resume_gamepads();
}

void game_watch_thread_main(GameSession session) {
  // An exception that left a thread's entry function would end the whole process through
  // std::terminate.
  try {
    watch_game(std::move(session));
  } catch (...) {
    // A broken invariant (a lock left behind by a failed thread) ends this thread only.
  }
}

}  // namespace lrk
