// A local HTTPS server for the updater's tests: Python's http.server on 127.0.0.1 with a
// certificate of an authority made for the test program by openssl, trusted through the
// client's authority file or the system's store (host_tools.hpp). Serves routes the test sets
// and logs every request with its headers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_tools.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/testing/temp_dir.hpp"
#include "lrk/update/release_client.hpp"

namespace lrk::testing {

// A fake environment for the code that takes an EnvLookup.
class FakeEnv {
 public:
  void set(const std::string& name, std::filesystem::path value) {
    m_vars[name] = std::move(value);
  }
  os::EnvLookup lookup() const {
    return [vars = m_vars](std::string_view name) -> std::optional<std::filesystem::path> {
      const auto found = vars.find(std::string(name));
      if (found == vars.end()) return std::nullopt;
      return found->second;
    };
  }

 private:
  std::map<std::string, std::filesystem::path> m_vars;
};

struct Route {
  int status = 200;
  // Text; binary bodies are served from a file.
  std::string body;
  // Served in place of `body`.
  std::optional<std::filesystem::path> body_file;
  std::vector<std::pair<std::string, std::string>> headers;
  // Seconds before the answer.
  double delay = 0;
  // A Content-Length other than the body's; the connection closes after the body.
  std::optional<std::uint64_t> length;

  static Route ok(std::string body) {
    Route route;
    route.body = std::move(body);
    return route;
  }
  static Route answer(int status, std::string body = {}) {
    Route route = ok(std::move(body));
    route.status = status;
    return route;
  }
  static Route redirect(std::string location) {
    Route route = answer(302);
    route.headers.emplace_back("Location", std::move(location));
    return route;
  }
  static Route file(std::filesystem::path path) {
    Route route;
    route.body_file = std::move(path);
    return route;
  }
};

struct LoggedRequest {
  int server = 0;
  std::string path;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
};

// Two servers (two ports) sharing one set of routes. Started by the constructor, ended by the
// destructor; both assert through GoogleTest when something fails.
class ReleaseServer {
 public:
  // Whose certificate the server shows: one of the authority the client trusts, or one of an
  // authority nobody trusts.
  enum class Authority { Trusted, Stranger };

  explicit ReleaseServer(Authority authority = Authority::Trusted);
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;
  ~ReleaseServer();

  bool started() const { return m_ports[0] != 0 && m_ports[1] != 0; }
  // "https://127.0.0.1:<port>"
  std::string origin(int server = 0) const;
  // The release API base on server 0: "<origin>/repos/owner/larkspur".
  std::string api_base() const;
  // Settings pointing at server 0 and trusting the test authority, with short time-outs.
  update::ReleaseSettings settings() const;

  void set_route(const std::string& path, Route route);
  std::vector<LoggedRequest> requests() const;

 private:
  void write_routes() const;

  TempDir m_dir;
  std::optional<std::filesystem::path> m_ca_file;
  std::optional<BackgroundProgram> m_process;
  int m_ports[2] = {0, 0};
  std::map<std::string, Route> m_routes;
};

}  // namespace lrk::testing
