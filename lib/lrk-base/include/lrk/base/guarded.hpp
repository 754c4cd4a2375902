// A value behind a lock that breaks when a holder fails while holding it.
#pragma once

#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace lrk {

// Thrown to whoever takes a broken lock. It is a broken invariant: it ends the thread or task
// that meets it (their bodies catch it), never the process.
class BrokenInvariant : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      // An exception passing through while the lock is held means the value may be half-changed.
      if (std::uncaught_exceptions() > m_exceptions_at_entry) m_owner.m_broken = true;
    }
    T& operator*() { return m_owner.m_value; }
    T* operator->() { return &m_owner.m_value; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner)
        : m_owner(owner), m_lock(owner.m_mutex), m_exceptions_at_entry(std::uncaught_exceptions()) {
      if (m_owner.m_broken) throw BrokenInvariant("a lock was left behind by a failed thread");
    }
    Guarded& m_owner;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions_at_entry;
  };

  Guarded() = default;
  explicit Guarded(T value) : m_value(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks until the lock is free; throws BrokenInvariant when it is broken.
  [[nodiscard]] Lock lock() { return Lock(*this); }

  bool is_broken() {
    std::lock_guard guard(m_mutex);
    return m_broken;
  }

 private:
  std::mutex m_mutex;
  T m_value{};
  bool m_broken = false;
};

}  // namespace lrk
