// Splitting a child's output stream into lines, the same on every system; each system's
// PipeReader only supplies the reads.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace lrk::os {

class LineBuffer {
 public:
  // Fills `line` as PipeReader::read_line promises. `read_more(data, size)` reads into data and
  // returns how many bytes it read, 0 at the end of the stream or on an error (which ends it);
  // `at_end()` tells whether the stream has ended already.
  template <class ReadMore, class AtEnd>
  bool read_line(std::string& line, std::size_t max_bytes, ReadMore&& read_more, AtEnd&& at_end) {
    line.clear();
    max_bytes = std::max<std::size_t>(max_bytes, 1);
    while (true) {
      if (m_begin < m_end) {
        const std::size_t available = m_end - m_begin;
        const std::size_t room = max_bytes - line.size();
        // One byte past the room is looked at too, so that a line of exactly max_bytes followed
        // by its line feed stays one line.
        const std::size_t scan = room < available ? room + 1 : available;
        const char* start = m_buffer.data() + m_begin;
        if (const auto* feed = static_cast<const char*>(std::memchr(start, '\n', scan))) {
          line.append(start, feed);
          m_begin += static_cast<std::size_t>(feed - start) + 1;
          return true;
        }
        const std::size_t take = std::min(available, room);
        line.append(start, take);
        m_begin += take;
        if (line.size() == max_bytes && m_begin < m_end) return true;
        continue;
      }
      if (at_end()) return !line.empty();
      const std::size_t n = read_more(m_buffer.data(), m_buffer.size());
      if (n == 0) return !line.empty();
      m_begin = 0;
      m_end = n;
    }
  }

  void clear() { m_begin = m_end = 0; }

 private:
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  std::array<char, 8192> m_buffer{};
};

}  // namespace lrk::os
