// The release API client: the access token and where it may go, default headers, time-outs,
// and redirects followed here so that the token never leaves the API's origin. The system's
// HTTP library sits behind http_transport.hpp.
#include "lrk/update/release_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>
#include <vector>

#include "lrk/base/text.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/names.hpp"
#include "http_transport.hpp"
#include "unicode_text.hpp"
#include "url.hpp"

#ifndef LRK_RELEASE_API_BASE
#error "LRK_RELEASE_API_BASE must name the release API address"
#endif
#ifndef LRK_GITHUB_HOST
#error "LRK_GITHUB_HOST must name the host gh is asked about"
#endif

namespace lrk::update {

namespace fs = std::filesystem;

namespace {

// Counted from hop 0, so one call sends at most 11 requests: the tenth redirect is followed, the
// eleventh ends in an error.
constexpr int max_redirects = 10;
// No token is this long; a tool that prints more is not giving one.
constexpr std::size_t max_gh_output = 64 * 1024;

// The program as a PATH search finds it.
std::optional<fs::path> find_program(std::string_view name, const os::EnvLookup& env) {
  return os::find_program(std::string(name) + std::string(names::exe_suffix), env);
}

// Gives nothing on any failure, be it no gh, a failed start, a non-zero exit, too much output or
// invalid UTF-8. The caller then goes on without a token.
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
    // Kills only when the wait itself worked and reports gh still running. Ending the whole tree
    // closes the pipe's writing ends, which lets the read loop below finish.
    const auto ended = process->wait_for(timeout);
    if (ended && !*ended) process->kill_tree();
  });
  std::string output;
  std::string line;
  bool first = true;
  bool too_long = false;
  // One byte above the limit, so a single line that fills the cap already trips the size check
  // below.
  while (reader->read_line(line, max_gh_output + 1)) {
    // Line breaks are put back between lines, not after the last. A token spread over two lines
    // thus keeps its break and is refused by authorization_value.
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
  // The thread refers to `process` on this stack frame, so it must be joined before any return
  // below; destroying a joinable std::thread would end the program.
  watchdog.join();
  if (too_long || !code || *code != 0 || !is_valid_utf8(output)) return std::nullopt;
  return output;
}

std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Scheme, host and port: where a token may be sent.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  // All three strings must match, so the same host under another scheme or port is a different
  // origin.
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  return Origin{std::move(parsed->scheme), std::move(parsed->host), std::move(parsed->port)};
}

// The request's headers; the token's copy in them is wiped when they go.
class HeaderSet {
 public:
  HeaderSet() = default;
  HeaderSet(const HeaderSet&) = delete;
  HeaderSet& operator=(const HeaderSet&) = delete;
  ~HeaderSet() {
    for (Header& header : m_headers) http::wipe(header.value);
  }
  void add(std::string name, std::string value) {
    m_headers.push_back({std::move(name), std::move(value)});
  }
  // The span views the set's own storage: it holds only while the set lives and nothing more is
  // added.
  std::span<const Header> all() const { return m_headers; }

 private:
  std::vector<Header> m_headers;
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
  // Empty when the API address does not parse; the token is then never attached.
  std::optional<Origin> api_origin;
  // "Bearer …"; empty without a token.
  std::string authorization;
  bool has_token = false;
  // Optional because a Transport comes only from open(), after the Impl exists. release_client
  // fills it before handing out a client, and get() relies on that without checking.
  std::optional<http::Transport> transport;

  ~Impl() { http::wipe(authorization); }
};

ReleaseClient::ReleaseClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here, not in the header, because the unique_ptr needs the complete Impl to destroy it.
ReleaseClient::ReleaseClient(ReleaseClient&&) noexcept = default;
ReleaseClient& ReleaseClient::operator=(ReleaseClient&&) noexcept = default;
ReleaseClient::~ReleaseClient() = default;

const ReleaseSettings& ReleaseClient::settings() const { return m_impl->settings; }

// Sends one hop per loop turn until an answer is not a followed redirect. The handler sees only
// that last answer. Status 0 with an error text means no usable answer came.
Exchange ReleaseClient::get(std::string_view url, std::span<const Header> headers,
                            std::optional<std::chrono::milliseconds> total_timeout,
                            ResponseHandler& handler) {
  Impl& impl = *m_impl;
  const bool bounded = total_timeout.has_value();
  // Fixed once, so all hops share it: with 30 s in total and 12 s spent on the first hop, the next
  // has 18 s. Without a total, the value goes unused and each hop gets the idle limit.
  const auto deadline =
      std::chrono::steady_clock::now() + total_timeout.value_or(std::chrono::milliseconds(0));
  // `name` must be in lower case, as only the caller's header name is folded. The first match
  // wins.
  auto own_value = [&](std::string_view name) -> const Header* {
    for (const Header& header : headers) {
      if (lower(header.name) == name) return &header;
    }
    return nullptr;
  };

  std::string current(url);
  for (int hop = 0;; ++hop) {
    // Built anew for each hop, since whether the token belongs in it depends on the current
    // address.
    HeaderSet set;
    const Header* accept = own_value("accept");
    set.add("Accept", accept ? accept->value : "application/vnd.github+json");
    const Header* agent = own_value("user-agent");
    set.add("User-Agent", agent ? agent->value : fmt::format("Larkspur/{}", release_version));
    for (const Header& header : headers) {
      const std::string name = lower(header.name);
      // The first two were added above. A caller's own Authorization is dropped, so the header can
      // come only from the origin check below.
      if (name == "accept" || name == "user-agent" || name == "authorization") continue;
      set.add(header.name, header.value);
    }
    // The token goes to the API's own origin only: never along a redirect to a storage host
    // or anywhere else.
    if (impl.has_token && impl.api_origin && origin_of(current) == impl.api_origin) {
      // The test that api_origin is set matters: two empty optionals compare equal, so an
      // unreadable API address would otherwise match an unreadable current one.
      set.add("Authorization", impl.authorization);
    }

    http::HopLimit limit;
    if (bounded) {
      // Earlier hops may have used up the time. A total of zero ends here before any request is
      // sent.
      if (deadline <= std::chrono::steady_clock::now()) {
        return {0, false, std::string(http::timed_out_text)};
      }
      limit.deadline = deadline;
    } else {
      limit.idle = impl.settings.request_timeout;
    }

    http::Hop answer = impl.transport->get(current, set.all(), limit, handler);
    if (answer.stopped) return {answer.status, true, {}};
    if (!answer.location) {
      // The transport can report neither status nor error when the exchange ended without headers;
      // the text keeps that from passing as success.
      if (answer.status == 0 && answer.error.empty()) {
        answer.error = http::got_nothing_text;
      }
      return {answer.status, false, std::move(answer.error)};
    }
    if (hop >= max_redirects) return {0, false, std::string(http::too_many_redirects_text)};
    // Resolved against the address of this hop, not the first one, so a relative Location works
    // further down the chain too.
    auto next = resolve_location(current, *answer.location);
    if (!next) return {0, false, "The answer redirects to an address that cannot be read"};
    current = std::move(*next);
  }
}

std::optional<std::string> find_access_token(const ReleaseSettings& settings,
                                             const os::EnvLookup& env) {
  // GH_TOKEN wins over GITHUB_TOKEN, and gh is started only when neither gives a value.
  for (const std::string_view name : {"GH_TOKEN", "GITHUB_TOKEN"}) {
    if (auto token = env_text(env, name)) return token;
  }
  return token_from_gh(settings, env);
}

// Trimming comes before the check: "abc\n" becomes "Bearer abc", while "a\nb" fails, since a
// control byte inside could break the header line. Tabs may stay.
Result<std::string> authorization_value(std::string_view token) {
  std::string value = "Bearer ";
  value += trim_white_space(token);
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      http::wipe(value);
      return fail("Invalid GitHub credentials");
    }
  }
  return value;
}

// Finding no token is fine and gives a client without one, but a token that is found and malformed
// fails the whole call.
Result<ReleaseClient> release_client(const ReleaseSettings& settings, const os::EnvLookup& env) {
  auto impl = std::make_unique<ReleaseClient::Impl>();
  impl->settings = settings;
  impl->api_origin = origin_of(settings.api_base);
  if (auto token = find_access_token(settings, env)) {
    auto value = authorization_value(*token);
    // Wiped before the result is looked at, so the failure return is covered as well.
    http::wipe(*token);
    if (!value) return fail(std::move(value.error()));
    impl->authorization = std::move(*value);
    impl->has_token = true;
  }

  auto transport = http::Transport::open({settings.connect_timeout, settings.ca_file});
  if (!transport) return fail(std::move(transport.error()));
  impl->transport.emplace(std::move(*transport));
  return ReleaseClient(std::move(impl));
}

}  // namespace lrk::update
