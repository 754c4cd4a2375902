// The local HTTPS test server.
#include "release_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace lrk::testing {

namespace fs = std::filesystem;

// Starts a Python HTTPS server as a background process and talks to it through files in a
// temporary folder. The constructor writes the routes, starts the process and waits for the port
// file; set_route rewrites the routes file while the server runs, and requests() reads the log
// back. A failed start is recorded as a test failure and leaves the ports at 0, so started() has
// to be checked before an origin is used.
ReleaseServer::ReleaseServer(Authority authority) {
  const auto trusted = test_authority("CA");
  // The client's authority file comes from "CA" in both cases. With Stranger only the certificate
  // shown changes, so it does not chain to what the client trusts.
  const auto certs = authority == Authority::Trusted ? trusted : test_authority("Stranger");
  if (!trusted || !certs) {
    ADD_FAILURE() << (trusted ? certs.error() : trusted.error());
    return;
  }
  m_ca_file = trusted->client_ca_file;
  // Written before the process starts, so the server finds a valid file, an empty object at first,
  // even for its first request.
  write_routes();
  auto process = BackgroundProgram::start(LRK_PYTHON3, {LRK_RELEASE_SERVER,
                                                        "--cert",
                                                        certs->cert.string(),
                                                        "--key",
                                                        certs->key.string(),
                                                        "--routes",
                                                        (m_dir / "routes.json").string(),
                                                        "--log",
                                                        (m_dir / "requests.log").string(),
                                                        "--ports",
                                                        (m_dir / "ports").string(),
                                                        "--lifetime",
                                                        "300"});
  if (!process) {
    ADD_FAILURE() << "cannot start the test server: " << process.error();
    return;
  }
  m_process.emplace(std::move(*process));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The server picks up its work in its own time, so the port file is looked for every 10 ms, for
  // up to 20 seconds.
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream ports(m_dir / "ports");
    if (ports >> m_ports[0] >> m_ports[1]) return;
    // A file with only the first number in it would leave m_ports[0] set, so both go back to 0
    // before the next try.
    m_ports[0] = m_ports[1] = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the test server did not start listening";
}

// Members go in reverse order of declaration, so m_process ends the server before m_dir removes
// the folder it uses.
ReleaseServer::~ReleaseServer() = default;

std::string ReleaseServer::origin(int server) const {
  // `server` indexes m_ports directly and must be 0 or 1.
  return fmt::format("https://127.0.0.1:{}", m_ports[server]);
}

std::string ReleaseServer::api_base() const { return origin(0) + "/repos/owner/larkspur"; }

update::ReleaseSettings ReleaseServer::settings() const {
  update::ReleaseSettings settings;
  settings.api_base = api_base();
  settings.gh_host = "github.example";
  settings.ca_file = m_ca_file;
  settings.connect_timeout = std::chrono::seconds(5);
  settings.request_timeout = std::chrono::seconds(10);
  settings.list_timeout = std::chrono::seconds(10);
  settings.gh_timeout = std::chrono::seconds(5);
  return settings;
}

void ReleaseServer::set_route(const std::string& path, Route route) {
  // A second call with the same path replaces the earlier route.
  m_routes[path] = std::move(route);
  write_routes();
}

void ReleaseServer::write_routes() const {
  nlohmann::json routes = nlohmann::json::object();
  for (const auto& [path, route] : m_routes) {
    nlohmann::json r = {{"status", route.status}, {"delay", route.delay}};
    if (route.body_file) {
      // The server may see the file system under other paths than the test program does, as under
      // Wine, so the path is translated for it.
      r["body_file"] = host_path(*route.body_file);
    } else {
      r["body"] = route.body;
    }
    nlohmann::json headers = nlohmann::json::object();
    // The headers become an object, so of two with the same name the later one is kept.
    for (const auto& [name, value] : route.headers) headers[name] = value;
    r["headers"] = headers;
    if (route.length) r["length"] = *route.length;
    routes[path] = r;
  }
  // Renamed into place: the server reads the file for every request.
  const fs::path part = m_dir / "routes.json.part";
  // The temporary stream is closed at the end of this statement, so the text is completely written
  // before the rename.
  std::ofstream(part, std::ios::trunc) << routes.dump();
  fs::rename(part, m_dir / "routes.json");
}

std::vector<LoggedRequest> ReleaseServer::requests() const {
  std::vector<LoggedRequest> out;
  std::ifstream log(m_dir / "requests.log");
  std::string line;
  while (std::getline(log, line)) {
    // Parsing without exceptions: a line that is not complete JSON, such as one still being
    // written, is skipped. A log that does not exist yet gives an empty list.
    const auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded()) continue;
    LoggedRequest request;
    request.server = entry.value("server", -1);
    request.path = entry.value("path", "");
    for (const auto& [name, value] : entry["headers"].items()) {
      request.headers[name] = value.get<std::string>();
    }
    out.push_back(std::move(request));
  }
  return out;
}

}  // namespace lrk::testing
