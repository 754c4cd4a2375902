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

// An authority and a server certificate for 127.0.0.1 that it signed, in a folder of their own.
void make_certificates(Certificates& c, const std::string& name) {
  c.folder = fs::path(::testing::TempDir()) /
             fmt::format("lrk-update-{}-{}", name,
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
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", ca_key,
                   "-out", c.ca.string(), "-days", "2", "-subj", "/CN=Larkspur Test " + name,
                   "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign"}) == 0 &&
      run_program(LRK_OPENSSL, {"req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                                c.key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"}) == 0 &&
      run_program(LRK_OPENSSL, {"x509", "-req", "-in", csr, "-CA", c.ca.string(), "-CAkey",
                                ca_key, "-CAcreateserial", "-out", c.cert.string(), "-days", "2",
                                "-extfile", ext.string()}) == 0;
}

struct TrustedCertificates : Certificates {
  // What the client is given to trust the authority: its file, or none when the system trusts it.
  std::optional<fs::path> ca_file;
};

// One trusted authority per test program.
const TrustedCertificates& trusted_certificates() {
  static TrustedCertificates made = [] {
    TrustedCertificates c;
    make_certificates(c, "CA");
    if (!c.made) return c;
    auto trusted = trust_test_authority(c.ca);
    if (!trusted) {
      ADD_FAILURE() << "cannot trust the test authority: " << trusted.error();
      c.made = false;
      return c;
    }
    c.ca_file = *trusted;
    return c;
  }();
  return made;
}

// An authority nobody trusts, made when a test first asks for it.
const Certificates& stranger_certificates() {
  static Certificates made = [] {
    Certificates c;
    make_certificates(c, "Stranger");
    return c;
  }();
  return made;
}

}  // namespace

ReleaseServer::ReleaseServer(Authority authority) {
  const Certificates& trusted = trusted_certificates();
  const Certificates& certs =
      authority == Authority::Trusted ? trusted : stranger_certificates();
  if (!trusted.made || !certs.made) {
    ADD_FAILURE() << "openssl could not make the test certificates";
    return;
  }
  write_routes();
  auto process = BackgroundProgram::start(LRK_PYTHON3, {LRK_RELEASE_SERVER,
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
                                                        "300"});
  if (!process) {
    ADD_FAILURE() << "cannot start the test server: " << process.error();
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

ReleaseServer::~ReleaseServer() = default;

std::string ReleaseServer::origin(int server) const {
  return fmt::format("https://127.0.0.1:{}", m_ports[server]);
}

std::string ReleaseServer::api_base() const { return origin(0) + "/repos/owner/larkspur"; }

update::ReleaseSettings ReleaseServer::settings() const {
  update::ReleaseSettings settings;
  settings.api_base = api_base();
  settings.gh_host = "github.example";
  settings.ca_file = trusted_certificates().ca_file;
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
