// The release client's transport over libcurl: one easy handle per client, HTTPS only with
// certificates checked, redirects left to the client, header and body callbacks feeding the
// handler.
#include "../http_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <utility>

namespace lrk::update::http {

namespace {

constexpr std::size_t max_piece = 65536;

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

// The state of one request on the wire.
struct Transfer {
  ResponseHandler* handler = nullptr;
  int status = 0;
  std::optional<std::string> location;
  bool headers_done = false;  // the final (non-1xx) header block has ended
  bool redirect = false;      // ... and it is a redirect the client follows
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
    transfer.location.reset();
    return n;
  }
  if (starts_with_ci(line, "location:")) {
    std::string_view value = line.substr(9);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    transfer.location = std::string(value);
    return n;
  }
  if (line != "\r\n" && line != "\n") return n;
  if (transfer.status >= 100 && transfer.status < 200) return n;  // interim answer
  transfer.headers_done = true;
  if (is_followed_redirect(transfer.status) && transfer.location) {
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

// A header list the transport owns; every line is wiped before it is freed.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* item = m_list; item != nullptr; item = item->next) {
      if (item->data != nullptr) wipe_bytes(item->data, std::char_traits<char>::length(item->data));
    }
    curl_slist_free_all(m_list);
  }
  bool add(std::string line) {
    curl_slist* grown = curl_slist_append(m_list, line.c_str());
    wipe(line);
    if (grown == nullptr) return false;
    m_list = grown;
    return true;
  }
  curl_slist* get() const { return m_list; }

 private:
  curl_slist* m_list = nullptr;
};

}  // namespace

struct Transport::Impl {
  CURL* curl = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }

  std::string error_text(CURLcode code) const {
    if (error_buffer[0] != '\0') return error_buffer;
    return curl_easy_strerror(code);
  }
};

Transport::Transport(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Transport::Transport(Transport&&) noexcept = default;
Transport& Transport::operator=(Transport&&) noexcept = default;
Transport::~Transport() = default;

Result<Transport> Transport::open(const TransportSettings& settings) {
  if (const CURLcode code = global_init(); code != CURLE_OK) return fail(curl_easy_strerror(code));
  auto impl = std::make_unique<Impl>();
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
  // Redirects are the client's to follow: it decides per hop whether the token goes along.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  // Time-outs without signals: the client runs on a worker thread.
  set(CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to its tunnel request is not the server's answer.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_data);
  if (code != CURLE_OK) return fail(impl->error_text(code));
  return Transport(std::move(impl));
}

Hop Transport::get(const std::string& url, std::span<const Header> headers, const HopLimit& limit,
                   ResponseHandler& handler) {
  Impl& impl = *m_impl;
  CURL* curl = impl.curl;
  HeaderList list;
  for (const Header& header : headers) {
    if (!list.add(header.name + ": " + header.value)) return {0, {}, false, std::string(out_of_memory_text)};
  }

  long timeout_ms = 0;
  long low_speed_time = 0;
  if (limit.deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *limit.deadline - std::chrono::steady_clock::now());
    timeout_ms = std::max<long>(1, static_cast<long>(left.count()));
  } else {
    // Less than one byte a second over the whole idle time: the wait for the answer or for
    // more of its body has lasted too long.
    low_speed_time = std::max<long>(1, static_cast<long>((limit.idle.count() + 999) / 1000));
  }

  Transfer transfer;
  transfer.handler = &handler;
  impl.error_buffer[0] = '\0';
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HTTPHEADER, list.get());
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_TIMEOUT_MS, timeout_ms);
  set(CURLOPT_LOW_SPEED_LIMIT, low_speed_time > 0 ? 1L : 0L);
  set(CURLOPT_LOW_SPEED_TIME, low_speed_time);
  if (code == CURLE_OK) code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (transfer.stopped) return {transfer.status, {}, true, {}};
  const bool answered = transfer.headers_done && !transfer.redirect;
  if (code != CURLE_OK) return {answered ? transfer.status : 0, {}, false, impl.error_text(code)};
  if (answered) return {transfer.status, {}, false, {}};
  if (!transfer.headers_done) return {0, {}, false, {}};
  return {transfer.status, std::move(transfer.location), false, {}};
}

}  // namespace lrk::update::http
