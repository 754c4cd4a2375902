// The local HTTPS test server and its certificate authority.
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

namespace {

struct Certificates {
  fs::path folder;
  fs::path ca;
  fs::path cert;
  fs::path key;
  bool made = false;

  ~Certificates() {
    std::error_code error;
    if (!folder.empty()) fs::remove_all(folder, error);
  }
};

// One authority and one server certificate for 127.0.0.1 per test program.
const Certificates& certificates() {
  static Certificates made = [] {
    Certificates c;
    c.folder = fs::path(::testing::TempDir()) /
               fmt::format("lrk-update-ca-{}",
                           std::chrono::steady_clock::now().time_since_epoch().count());
    fs::create_directories(c.folder);
    c.ca = c.folder / "ca.pem";
    c.cert = c.folder / "server.pem";
    c.key = c.folder / "server.key";
    const std::string ca_key = (c.folder / "ca.key").string();
    const std::string csr = (c.folder / "server.csr").string();
    const fs::path ext = c.folder / "server.ext";
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                          "extendedKeyUsage=serverAuth\n";
    const std::string curve = "ec_paramgen_curve:prime256v1";
    c.made =
        run_program(LRK_OPENSSL,
                    {"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                     ca_key, "-out", c.ca.string(), "-days", "2", "-subj", "/CN=Larkspur Test CA",
                     "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"}) == 0 &&
        run_program(LRK_OPENSSL, {"req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                                  c.key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"}) == 0 &&
        run_program(LRK_OPENSSL, {"x509", "-req", "-in", csr, "-CA", c.ca.string(), "-CAkey",
                                  ca_key, "-CAcreateserial", "-out", c.cert.string(), "-days", "2",
                                  "-extfile", ext.string()}) == 0;
    return c;
  }();
  return made;
}

}  // namespace

int run_program(const fs::path& program, std::vector<std::string> args,
                const std::optional<fs::path>& working_dir) {
  os::SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.working_dir = working_dir;
  options.in = os::Stdio::null();
  options.out = os::Stdio::null();
  options.err = os::Stdio::null();
  auto process = os::Process::spawn(options);
  if (!process) return -1;
  auto code = process->wait();
  return code ? *code : -1;
}

ReleaseServer::ReleaseServer() {
  const Certificates& certs = certificates();
  if (!certs.made) {
    ADD_FAILURE() << "openssl could not make the test certificates";
    return;
  }
  write_routes();
  os::SpawnOptions options;
  options.program = LRK_PYTHON3;
  options.args = {LRK_RELEASE_SERVER,
                  "--cert",
                  certs.cert.string(),
                  "--key",
                  certs.key.string(),
                  "--routes",
                  (m_dir / "routes.json").string(),
                  "--log",
                  (m_dir / "requests.log").string(),
                  "--ports",
                  (m_dir / "ports").string(),
                  "--lifetime",
                  "300"};
  options.in = os::Stdio::null();
  options.out = os::Stdio::null();
  // Ended with the test program at the latest.
  options.tie = os::ProcessTie::KillWithUs;
  auto process = os::Process::spawn(options);
  if (!process) {
    ADD_FAILURE() << "cannot start the test server: " << process.error().message();
    return;
  }
  m_process.emplace(std::move(*process));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream ports(m_dir / "ports");
    if (ports >> m_ports[0] >> m_ports[1]) return;
    m_ports[0] = m_ports[1] = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the test server did not start listening";
}

ReleaseServer::~ReleaseServer() {
  if (m_process) {
    m_process->kill_tree();
    (void)m_process->wait();
  }
}

std::string ReleaseServer::origin(int server) const {
  return fmt::format("https://127.0.0.1:{}", m_ports[server]);
}

std::string ReleaseServer::api_base() const { return origin(0) + "/repos/owner/larkspur"; }

update::ReleaseSettings ReleaseServer::settings() const {
  update::ReleaseSettings settings;
  settings.api_base = api_base();
  settings.gh_host = "github.example";
  settings.ca_file = certificates().ca;
  settings.connect_timeout = std::chrono::seconds(5);
  settings.request_timeout = std::chrono::seconds(10);
  settings.list_timeout = std::chrono::seconds(10);
  settings.gh_timeout = std::chrono::seconds(5);
  return settings;
}

void ReleaseServer::set_route(const std::string& path, Route route) {
  m_routes[path] = std::move(route);
  write_routes();
}

void ReleaseServer::write_routes() const {
  nlohmann::json routes = nlohmann::json::object();
  for (const auto& [path, route] : m_routes) {
    nlohmann::json r = {{"status", route.status}, {"delay", route.delay}};
    if (route.body_file) {
      r["body_file"] = route.body_file->string();
    } else {
      r["body"] = route.body;
    }
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : route.headers) headers[name] = value;
    r["headers"] = headers;
    if (route.length) r["length"] = *route.length;
    routes[path] = r;
  }
  // Renamed into place: the server reads the file for every request.
  const fs::path part = m_dir / "routes.json.part";
  std::ofstream(part, std::ios::trunc) << routes.dump();
  fs::rename(part, m_dir / "routes.json");
}

std::vector<LoggedRequest> ReleaseServer::requests() const {
  std::vector<LoggedRequest> out;
  std::ifstream log(m_dir / "requests.log");
  std::string line;
  while (std::getline(log, line)) {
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
