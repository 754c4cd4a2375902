// The producer/consumer ring behind content reads.
#include "content_pipe.hpp"

namespace lrk::nup::detail {

namespace {
// Four buffers keep the reader a few chunks ahead of the digest without holding much memory.
constexpr std::size_t ring_buffers = 4;
}  // namespace

ChunkPipe::ChunkPipe(Consumer consumer, std::size_t chunk_size, bool threaded)
    : m_consumer(std::move(consumer)), m_chunk_size(chunk_size), m_threaded(threaded) {
  const std::size_t count = m_threaded ? ring_buffers : 1;
  for (std::size_t i = 0; i < count; ++i) {
    m_buffers.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(m_chunk_size));
    m_free.push_back(i);
  }
  if (m_threaded) m_thread = std::thread([this] { run(); });
}

ChunkPipe::~ChunkPipe() { stop(); }

void ChunkPipe::stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_abandoned = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

std::span<std::uint8_t> ChunkPipe::acquire() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_failed || !m_free.empty(); });
  if (m_failed) return {};
  m_current = m_free.front();
  m_free.pop_front();
  return {m_buffers[m_current].get(), m_chunk_size};
}

void ChunkPipe::submit(std::size_t n) {
  if (!m_threaded) {
    // Inline: consume right here, but keep a failure away from the producer's stack, so that
    // it unwinds no lock it holds.
    try {
      if (n > 0) m_consumer({m_buffers[m_current].get(), n});
      m_free.push_back(m_current);
    } catch (...) {
      m_error = std::current_exception();
      m_failed = true;
    }
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    m_ready.emplace_back(m_current, n);
  }
  m_changed.notify_all();
}

void ChunkPipe::finish() {
  if (m_thread.joinable()) {
    {
      std::lock_guard lock(m_mutex);
      m_closed = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  if (m_error) std::rethrow_exception(m_error);
}

void ChunkPipe::run() {
  // The whole body is guarded: whatever the consumer throws ends only this read and is
  // rethrown on the reading thread by finish().
  try {
    for (;;) {
      std::pair<std::size_t, std::size_t> chunk;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_abandoned || m_closed || !m_ready.empty(); });
        if (m_abandoned || m_ready.empty()) return;
        chunk = m_ready.front();
        m_ready.pop_front();
      }
      if (chunk.second > 0) m_consumer({m_buffers[chunk.first].get(), chunk.second});
      {
        std::lock_guard lock(m_mutex);
        m_free.push_back(chunk.first);
      }
      m_changed.notify_all();
    }
  } catch (...) {
    {
      std::lock_guard lock(m_mutex);
      m_error = std::current_exception();
      m_failed = true;
    }
    m_changed.notify_all();
  }
}

}  // namespace lrk::nup::detail
