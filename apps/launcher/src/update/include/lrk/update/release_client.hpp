// The blocking HTTPS client every request to the release API goes through: its default headers,
// the access token and where that token may go, time-outs, and redirects.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lrk/base/release.hpp"
#include "lrk/base/result.hpp"
#include "lrk/os/environment.hpp"

namespace lrk::update {

// Where the releases live and how long the client waits. The launcher uses
// default_release_settings(); tests point a copy at a local server.
struct ReleaseSettings {
  // The project's repository in the release API ("https://host/repos/<owner>/<name>"), without a
  // trailing slash. The release list and the asset addresses lie below it, and the access token
  // is sent only to its origin (scheme, host and port).
  std::string api_base;
  // The host name `gh auth token --hostname` is asked about.
  std::string gh_host;
  // Certificate authorities trusted in place of the system's; none trusts the system's. Linux
  // only: WinHTTP checks against the system's store alone, and release_client refuses one there.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{10'000};
  // Bounds the wait for an answer and each wait for more of its body.
  std::chrono::milliseconds request_timeout{600'000};
  // The whole release list exchange, from connecting to the last byte of the body.
  std::chrono::milliseconds list_timeout{20'000};
  // How long `gh` may run before it is ended and counts as having no token.
  std::chrono::milliseconds gh_timeout{15'000};
};

// The addresses fixed when the launcher was built; nothing at run time changes them.
ReleaseSettings default_release_settings();

struct Header {
  std::string name;
  std::string value;
};

// What a request does with its answer. Called on the thread that sends the request.
class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;
  // The final answer's status line has arrived, with all its headers (redirects have been
  // followed). Returning false ends the exchange without reading the body.
  virtual bool on_status(int status) = 0;
  // The next piece of the body, 1 to 65,536 bytes. Returning false ends the exchange.
  virtual bool on_body(std::span<const std::uint8_t> bytes) = 0;
};

// How an exchange ended.
struct Exchange {
  // The final answer's status; 0 when no answer arrived (no connection, a name lookup, TLS or
  // address failure, too many redirects, or the time-out passing before the answer).
  int status = 0;
  // A handler ended the exchange.
  bool stopped = false;
  // The client's text for a failure that no handler asked for; empty otherwise. With a status,
  // reading the body failed.
  std::string error;
};

// Owned by one update check or install and lent to the functions that send requests with it.
// Not for use by two threads at once. Move-only.
class ReleaseClient {
 public:
  ReleaseClient(ReleaseClient&&) noexcept;
  ReleaseClient& operator=(ReleaseClient&&) noexcept;
  // Wipes the client's copy of the access token.
  ~ReleaseClient();

  const ReleaseSettings& settings() const;

  // Sends a GET and feeds the answer to the handler; blocks until the exchange is over. Every
  // request carries Accept "application/vnd.github+json" and User-Agent "Larkspur/0.1.1" unless
  // `headers` names its own value, and Authorization when the client has a token and the
  // address lies on the API's origin. Only HTTPS is spoken and certificates are always checked.
  // Redirects (at most 10) are followed here, not by the HTTP library, so that the token never
  // reaches another origin; the bodies of redirects are skipped. `total_timeout` bounds the whole
  // exchange in place of the client's request time-out.
  Exchange get(std::string_view url, std::span<const Header> headers,
               std::optional<std::chrono::milliseconds> total_timeout, ResponseHandler& handler);

 private:
  struct Impl;
  explicit ReleaseClient(std::unique_ptr<Impl> impl);
  friend Result<ReleaseClient> release_client(const ReleaseSettings&, const os::EnvLookup&);
  std::unique_ptr<Impl> m_impl;
};

// The user's access token: GH_TOKEN, then GITHUB_TOKEN (each counts when set to valid UTF-8, even
// when empty or blank), then the standard output of `gh auth token --hostname <gh_host>`, found
// through PATH (absolute folders only), run with no input, its errors discarded, and ended
// after gh_timeout; it counts when gh ends with 0 and prints UTF-8. None when no source yields
// one; nothing is reported. Blocks while gh runs.
std::optional<std::string> find_access_token(const ReleaseSettings& settings,
                                             const os::EnvLookup& env);

// "Bearer " and the token trimmed of white space, or "Invalid GitHub credentials" when a byte
// of it is below 0x20 (tab excepted) or 0x7F.
[[nodiscard]] Result<std::string> authorization_value(std::string_view token);

// Builds the client with the token find_access_token gives. Errors: "Invalid GitHub
// credentials", or the HTTP library's text when it cannot be set up. Blocks while gh runs.
[[nodiscard]] Result<ReleaseClient> release_client(
    const ReleaseSettings& settings = default_release_settings(),
    const os::EnvLookup& env = os::process_env());

}  // namespace lrk::update
