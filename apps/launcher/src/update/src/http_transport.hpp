// The one place where the release client meets a system's HTTP library: one HTTPS GET at a
// time, one hop of a redirect chain, with the headers given in full. libcurl on Linux
// (posix/http_transport.cpp), WinHTTP on Windows (win32/http_transport.cpp); CMake builds one.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lrk/base/result.hpp"
#include "lrk/update/release_client.hpp"

namespace lrk::update::http {

// Failure texts that the client itself gives, the same on every system (libcurl's words).
inline constexpr std::string_view timed_out_text = "Timeout was reached";
inline constexpr std::string_view got_nothing_text = "Server returned nothing (no headers, no data)";
inline constexpr std::string_view too_many_redirects_text = "Number of redirects hit maximum amount";
inline constexpr std::string_view out_of_memory_text = "Out of memory";
inline constexpr std::string_view malformed_url_text = "URL using bad/illegal format or missing URL";

// The redirects the client follows itself; any other status is the answer.
inline bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Overwrites a secret's bytes in a way the compiler may not leave out.
inline void wipe_bytes(char* data, std::size_t size) {
  volatile char* byte = data;
  for (std::size_t i = 0; i < size; ++i) byte[i] = 0;
}
inline void wipe(std::string& secret) {
  wipe_bytes(secret.data(), secret.size());
  secret.clear();
}

struct TransportSettings {
  std::chrono::milliseconds connect_timeout{0};
  // Certificate authorities trusted in place of the system's (a test's own authority).
  std::optional<std::filesystem::path> ca_file;
};

// How long one hop may take: until a fixed moment, or each wait (for the answer, for more of its
// body) at most `idle`.
struct HopLimit {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::chrono::milliseconds idle{0};
};

// How one hop ended.
struct Hop {
  // The answer's status, 0 when none arrived.
  int status = 0;
  // A redirect that is followed (a status of is_followed_redirect with a Location): the
  // Location value as sent. The handler has seen nothing of it.
  std::optional<std::string> location;
  // The handler ended the exchange.
  bool stopped = false;
  // The library's text for a failure no handler asked for; empty otherwise.
  std::string error;
};

// One per release client; not for two threads at once. Move-only.
class Transport {
 public:
  // Errors: the library's text when it cannot be set up.
  [[nodiscard]] static Result<Transport> open(const TransportSettings& settings);
  Transport(Transport&&) noexcept;
  Transport& operator=(Transport&&) noexcept;
  ~Transport();

  // Sends one GET with exactly these headers (Accept and User-Agent included; the library adds
  // no Accept of its own) over HTTPS only, certificates checked, redirects not followed. The
  // final status goes to handler.on_status and the body, in pieces of at most 64 KiB, to
  // handler.on_body; exceptions from the handler pass through. Copies of header values are
  // wiped before they are freed.
  Hop get(const std::string& url, std::span<const Header> headers, const HopLimit& limit,
          ResponseHandler& handler);

 private:
  struct Impl;
  explicit Transport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace lrk::update::http
