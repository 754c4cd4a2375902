// Hands produced content from the reading thread to its consumer (digest, copy, caller's sink).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace lrk::nup::detail {

// The producer fills buffers it acquires and submits them; the consumer sees them in order.
// Threaded, the consumer runs on a thread of its own over a small ring of buffers, so that
// decompression (or the file read) and hashing overlap; inline, it runs inside submit(). Either
// way a consumer that throws only stops the producer (acquire() returns an empty span): the
// exception is rethrown by finish(), after the producer has let go of the file's lock.
class ChunkPipe {
 public:
  using Consumer = std::function<void(std::span<const std::uint8_t>)>;

  ChunkPipe(Consumer consumer, std::size_t chunk_size, bool threaded);
  ChunkPipe(const ChunkPipe&) = delete;
  ChunkPipe& operator=(const ChunkPipe&) = delete;
  // Stops the consumer without waiting for what it has not yet seen.
  ~ChunkPipe();

  // A buffer to fill, or an empty span once the consumer has failed.
  std::span<std::uint8_t> acquire();
  // Hands the first `n` bytes of the buffer last acquired to the consumer.
  void submit(std::size_t n);
  // Waits until the consumer has seen everything submitted; rethrows its exception.
  void finish();

 private:
  void run();
  void stop();

  Consumer m_consumer;
  std::vector<std::unique_ptr<std::uint8_t[]>> m_buffers;
  std::size_t m_chunk_size;
  std::size_t m_current = 0;
  bool m_threaded;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::size_t> m_free;
  std::deque<std::pair<std::size_t, std::size_t>> m_ready;  // buffer, byte count
  bool m_closed = false;                                    // nothing more will be submitted
  bool m_abandoned = false;                                 // the consumer should stop at once
  bool m_failed = false;
  std::exception_ptr m_error;
  std::thread m_thread;
};

}  // namespace lrk::nup::detail
