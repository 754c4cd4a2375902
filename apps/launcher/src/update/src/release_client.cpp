// The release API client over libcurl: the access token and where it may go, default headers,
// time-outs, and redirects followed here so that the token never leaves the API's origin.
#include "lrk/update/release_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <thread>
#include <utility>

#include "lrk/base/text.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/names.hpp"
#include "unicode_text.hpp"

#ifndef LRK_RELEASE_API_BASE
#error "LRK_RELEASE_API_BASE must name the release API address"
#endif
#ifndef LRK_GITHUB_HOST
#error "LRK_GITHUB_HOST must name the host gh is asked about"
#endif

namespace lrk::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_piece = 65536;
constexpr int max_redirects = 10;
// No token is this long; a tool that prints more is not giving one.
constexpr std::size_t max_gh_output = 64 * 1024;

// The program as a PATH search finds it.
std::optional<fs::path> find_program(std::string_view name, const os::EnvLookup& env) {
  return os::find_program(std::string(name) + std::string(names::exe_suffix), env);
}

std::optional<std::string> token_from_gh(const ReleaseSettings& settings,
                                         const os::EnvLookup& env) {
  const auto program = find_program("gh", env);
  if (!program) return std::nullopt;
  os::SpawnOptions options;
  options.program = *program;
  options.args = {"auth", "token", "--hostname", settings.gh_host};
  options.in = os::Stdio::null();
  options.out = os::Stdio::pipe();
  options.err = os::Stdio::null();
  // A group of its own, so that the time-out also ends whatever gh started.
  options.tie = os::ProcessTie::KillWithUs;
  auto process = os::Process::spawn(options);
  if (!process) return std::nullopt;
  auto reader = process->take_stdout();
  if (!reader) return std::nullopt;

  // A gh that hangs (a prompt, a dead keyring) must not hang the check with it.
  std::thread watchdog([&process, timeout = settings.gh_timeout] {
    const auto ended = process->wait_for(timeout);
    if (ended && !*ended) process->kill_tree();
  });
  std::string output;
  std::string line;
  bool first = true;
  bool too_long = false;
  while (reader->read_line(line, max_gh_output + 1)) {
    if (!first) output += '\n';
    first = false;
    output += line;
    if (output.size() > max_gh_output) {
      too_long = true;
      process->kill_tree();
      break;
    }
  }
  reader->close();
  const auto code = process->wait();
  watchdog.join();
  if (too_long || !code || *code != 0 || !is_valid_utf8(output)) return std::nullopt;
  return output;
}

void wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Scheme, host and port: where a token may be sent.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return std::nullopt;
  if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || text == nullptr) {
      return std::nullopt;
    }
    std::string out(text);
    curl_free(text);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower(*scheme), lower(*host), *port};
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one request on the wire (one hop of a redirect chain).
struct Transfer {
  ResponseHandler* handler = nullptr;
  int status = 0;
  bool has_location = false;
  bool headers_done = false;  // the final (non-1xx) header block has ended
  bool redirect = false;      // ... and it is a redirect this client follows
  bool stopped = false;
  std::exception_ptr failure;
};

int parse_status(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    const char c = line[i];
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Trailers after the body belong to an answer already handled.
  if (transfer.headers_done) return n;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    transfer.status = parse_status(line);
    transfer.has_location = false;
    return n;
  }
  if (starts_with_ci(line, "location:")) {
    transfer.has_location = true;
    return n;
  }
  if (line != "\r\n" && line != "\n") return n;
  if (transfer.status >= 100 && transfer.status < 200) return n;  // interim answer
  transfer.headers_done = true;
  if (is_followed_redirect(transfer.status) && transfer.has_location) {
    transfer.redirect = true;
    return n;
  }
  try {
    if (!transfer.handler->on_status(transfer.status)) {
      transfer.stopped = true;
      return 0;
    }
  } catch (...) {
    transfer.failure = std::current_exception();
    return 0;
  }
  return n;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (transfer.redirect || !transfer.headers_done) return n;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  try {
    for (std::size_t at = 0; at < n; at += max_piece) {
      if (!transfer.handler->on_body({bytes + at, std::min(max_piece, n - at)})) {
        transfer.stopped = true;
        return 0;
      }
    }
  } catch (...) {
    transfer.failure = std::current_exception();
    return 0;
  }
  return n;
}

// curl_global_init once per process, before the first handle.
CURLcode global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

// A header list the client owns; the token's copy in it is wiped before it is freed.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* item = m_list; item != nullptr; item = item->next) {
      if (item->data != nullptr) {
        OPENSSL_cleanse(item->data, std::char_traits<char>::length(item->data));
      }
    }
    curl_slist_free_all(m_list);
  }
  bool add(const std::string& line) {
    curl_slist* grown = curl_slist_append(m_list, line.c_str());
    if (grown == nullptr) return false;
    m_list = grown;
    return true;
  }
  curl_slist* get() const { return m_list; }

 private:
  curl_slist* m_list = nullptr;
};

}  // namespace

ReleaseSettings default_release_settings() {
  ReleaseSettings settings;
  settings.api_base = LRK_RELEASE_API_BASE;
  settings.gh_host = LRK_GITHUB_HOST;
  return settings;
}

struct ReleaseClient::Impl {
  ReleaseSettings settings;
  std::optional<Origin> api_origin;
  // "Bearer …"; empty without a token.
  std::string authorization;
  bool has_token = false;
  CURL* curl = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
    wipe(authorization);
  }

  std::string error_text(CURLcode code) const {
    if (error_buffer[0] != '\0') return error_buffer;
    return curl_easy_strerror(code);
  }
};

ReleaseClient::ReleaseClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ReleaseClient::ReleaseClient(ReleaseClient&&) noexcept = default;
ReleaseClient& ReleaseClient::operator=(ReleaseClient&&) noexcept = default;
ReleaseClient::~ReleaseClient() = default;

const ReleaseSettings& ReleaseClient::settings() const { return m_impl->settings; }

Exchange ReleaseClient::get(std::string_view url, std::span<const Header> headers,
                            std::optional<std::chrono::milliseconds> total_timeout,
                            ResponseHandler& handler) {
  Impl& impl = *m_impl;
  CURL* curl = impl.curl;
  const bool bounded = total_timeout.has_value();
  const auto deadline =
      std::chrono::steady_clock::now() + total_timeout.value_or(std::chrono::milliseconds(0));
  auto own_value = [&](std::string_view name) -> const Header* {
    for (const Header& header : headers) {
      if (lower(header.name) == name) return &header;
    }
    return nullptr;
  };

  std::string current(url);
  for (int hop = 0;; ++hop) {
    HeaderList list;
    bool listed = true;
    const Header* accept = own_value("accept");
    listed &= list.add("Accept: " + (accept ? accept->value : "application/vnd.github+json"));
    const Header* agent = own_value("user-agent");
    listed &= list.add("User-Agent: " +
                       (agent ? agent->value : fmt::format("Larkspur/{}", release_version)));
    for (const Header& header : headers) {
      const std::string name = lower(header.name);
      if (name == "accept" || name == "user-agent" || name == "authorization") continue;
      listed &= list.add(header.name + ": " + header.value);
    }
    // The token goes to the API's own origin only: never along a redirect to a storage host
    // or anywhere else.
    if (impl.has_token && impl.api_origin && origin_of(current) == impl.api_origin) {
      std::string line = "Authorization: " + impl.authorization;
      listed &= list.add(line);
      wipe(line);
    }
    if (!listed) return {0, false, curl_easy_strerror(CURLE_OUT_OF_MEMORY)};

    long timeout_ms = 0;
    long low_speed_time = 0;
    if (bounded) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {0, false, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)};
      timeout_ms = static_cast<long>(left.count());
    } else {
      // Less than one byte a second over the whole request time-out: the wait for the answer
      // or for more of its body has lasted too long.
      low_speed_time = std::max<long>(
          1, static_cast<long>((impl.settings.request_timeout.count() + 999) / 1000));
    }

    Transfer transfer;
    transfer.handler = &handler;
    impl.error_buffer[0] = '\0';
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_URL, current.c_str());
    set(CURLOPT_HTTPHEADER, list.get());
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_TIMEOUT_MS, timeout_ms);
    set(CURLOPT_LOW_SPEED_LIMIT, low_speed_time > 0 ? 1L : 0L);
    set(CURLOPT_LOW_SPEED_TIME, low_speed_time);
    if (code == CURLE_OK) code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (transfer.stopped) return {transfer.status, true, {}};
    const bool answered = transfer.headers_done && !transfer.redirect;
    if (code != CURLE_OK) return {answered ? transfer.status : 0, false, impl.error_text(code)};
    if (answered) return {transfer.status, false, {}};
    if (!transfer.headers_done) return {0, false, curl_easy_strerror(CURLE_GOT_NOTHING)};

    if (hop >= max_redirects) return {0, false, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)};
    char* next = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr) {
      return {0, false, "The answer redirects to an address that cannot be read"};
    }
    current = next;
  }
}

std::optional<std::string> find_access_token(const ReleaseSettings& settings,
                                             const os::EnvLookup& env) {
  for (const std::string_view name : {"GH_TOKEN", "GITHUB_TOKEN"}) {
    if (auto token = env_text(env, name)) return token;
  }
  return token_from_gh(settings, env);
}

Result<std::string> authorization_value(std::string_view token) {
  std::string value = "Bearer ";
  value += trim_white_space(token);
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      wipe(value);
      return fail("Invalid GitHub credentials");
    }
  }
  return value;
}

Result<ReleaseClient> release_client(const ReleaseSettings& settings, const os::EnvLookup& env) {
  auto impl = std::make_unique<ReleaseClient::Impl>();
  impl->settings = settings;
  impl->api_origin = origin_of(settings.api_base);
  if (auto token = find_access_token(settings, env)) {
    auto value = authorization_value(*token);
    wipe(*token);
    if (!value) return fail(std::move(value.error()));
    impl->authorization = std::move(*value);
    impl->has_token = true;
  }

  if (const CURLcode code = global_init(); code != CURLE_OK) return fail(curl_easy_strerror(code));
  impl->curl = curl_easy_init();
  if (impl->curl == nullptr) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* curl = impl->curl;
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, static_cast<char*>(impl->error_buffer));
  // HTTPS only, for the first request and for every redirect; certificates always checked.
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.ca_file) {
    set(CURLOPT_CAINFO, settings.ca_file->c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  // Redirects are followed by get(), which decides per hop whether the token goes along.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  // Time-outs without signals: the client runs on a worker thread.
  set(CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to its tunnel request is not the server's answer.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_data);
  if (code != CURLE_OK) return fail(impl->error_text(code));
  return ReleaseClient(std::move(impl));
}

}  // namespace lrk::update
