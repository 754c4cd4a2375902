// The release client's transport over WinHTTP: one session per client, one connection and
// request handle per hop, HTTPS only with the system's certificate checks, redirects and
// default credentials turned off so that the client alone decides where a request goes.
#include "../http_transport.hpp"

#include "session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "../url.hpp"

namespace lrk::update::http {

namespace {

// Sends one GET per call and feeds the answer to a ResponseHandler. Transport::open makes the
// session that later calls share; Transport::get reads the address, opens a connection and a
// request under that session, and sets options, headers and waits, all of which must be in place
// before the send. It then returns a redirect's Location to the caller, or passes the status and
// the body piece by piece to the handler. Failures come back as text in the Hop, with status 0 as
// long as no status has been read. The constant below is the size of the read buffer.
constexpr DWORD max_piece = 65536;

using os::win32::from_wide;
using os::win32::to_wide;

// Owns one WinHTTP handle (session, connection or request). Move-only.
class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : m_handle(handle) {}
  // The other object must be left with null, or both destructors would close the same handle.
  InternetHandle(InternetHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    // Without this test a self-move would close the very handle it is meant to keep.
    if (this != &other) {
      reset();
      m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() { reset(); }

  HINTERNET get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }
  // Clearing m_handle lets reset run again, as the destructor does after an explicit call, without
  // closing the handle twice.
  void reset() {
    if (m_handle != nullptr) ::WinHttpCloseHandle(m_handle);
    m_handle = nullptr;
  }

 private:
  HINTERNET m_handle = nullptr;
};

// Why the last handshake's certificate was refused, as the secure-failure callback reports it.
void CALLBACK on_secure_failure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD info_length) {
  // The context is the address of secure_flags in Transport::get, so nothing may be written
  // through it for another status, for a missing context, or when info is too short to hold the
  // flags.
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0 || info == nullptr ||
      info_length < sizeof(DWORD)) {
    return;
  }
  *reinterpret_cast<DWORD*>(context) = *static_cast<const DWORD*>(info);
}

// Looks at the code and the flags together, because a general code such as
// ERROR_WINHTTP_SECURE_FAILURE gives no reason of its own. The first match wins: a certificate
// that is both expired and from an unknown issuer is reported for its issuer.
std::string certificate_text(DWORD code, DWORD flags) {
  const std::string_view refused = "The server's certificate was not accepted";
  if (code == ERROR_WINHTTP_SECURE_INVALID_CA ||
      (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) != 0) {
    return fmt::format("{}: its issuer is not a trusted certificate authority", refused);
  }
  if (code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
      (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) != 0) {
    return fmt::format("{}: it was not issued for this host", refused);
  }
  if (code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID ||
      (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) != 0) {
    return fmt::format("{}: it has expired or is not yet valid", refused);
  }
  if (code == ERROR_WINHTTP_SECURE_CERT_REVOKED ||
      (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) != 0) {
    return fmt::format("{}: it has been revoked", refused);
  }
  return fmt::format("{} (os error {})", refused, code);
}

// WinHTTP's codes come from its own message table, not the system's.
std::string error_text(DWORD code, DWORD secure_flags = 0) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return std::string(timed_out_text);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return std::string(out_of_memory_text);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return fmt::format("Could not resolve host name (os error {})", code);
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return fmt::format("Could not connect to server (os error {})", code);
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return fmt::format("The connection to the server was reset (os error {})", code);
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return fmt::format("The server's answer could not be read (os error {})", code);
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      // Wine reports a refused certificate this way, without the failure callback's reasons.
      if (secure_flags == 0) {
        return fmt::format(
            "The secure connection to the server failed: its certificate was refused or the "
            "handshake broke off (os error {})",
            code);
      }
      return certificate_text(code, secure_flags);
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return certificate_text(code, secure_flags);
    default:
      break;
  }
  std::string message;
  // GetModuleHandleW adds no reference to the module, so there is nothing to release for it; the
  // buffer that FormatMessageW allocates does have to go back through LocalFree.
  if (HMODULE module = ::GetModuleHandleW(L"winhttp.dll")) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (buffer != nullptr) {
      message = from_wide(std::wstring_view(buffer, length));
      ::LocalFree(buffer);
    }
  }
  // Codes without an entry in WinHTTP's table, such as plain Windows errors, get their text here.
  if (message.empty()) message = os::win32::message_of(code);
  // System messages usually end in a period and a line break, which would otherwise stand in front
  // of the "(os error N)" added below.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "HTTP request failed";
  return fmt::format("{} (os error {})", message, code);
}

// Call it directly after the function that failed, since any further Windows call may replace the
// thread's last error.
std::string last_error_text(DWORD secure_flags = 0) {
  return error_text(::GetLastError(), secure_flags);
}

// Header bytes as WinHTTP sends them: each wide character below 256 goes out as that byte, so
// a value's bytes travel unchanged.
std::wstring header_block(std::span<const Header> headers) {
  std::wstring block;
  for (const Header& header : headers) {
    // The step through unsigned char matters where char is signed: byte 0xE9 must widen to 0x00E9,
    // not to 0xFFE9. A header "A" with value "b" ends up as "A: b" and a line break.
    for (const char c : header.name) block += static_cast<wchar_t>(static_cast<unsigned char>(c));
    block += L": ";
    for (const char c : header.value) block += static_cast<wchar_t>(static_cast<unsigned char>(c));
    block += L"\r\n";
  }
  return block;
}

void wipe(std::wstring& secret) {
  // The size counts characters, so it is multiplied to cover all their bytes, and it has to be
  // read before clear sets it to 0.
  wipe_bytes(reinterpret_cast<char*>(secret.data()), secret.size() * sizeof(wchar_t));
  secret.clear();
}

// WinHTTP takes a timeout of 0 as no limit at all, so the lower bound of 1 keeps a remainder of
// nothing from becoming an endless wait. The upper bound makes the cast to int fit.
int clamp_ms(std::chrono::milliseconds value) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(value.count(), 1, INT_MAX));
}

// Asks twice: the first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER
// while storing the needed size; the second fetches the text. A header the answer lacks fails with
// another code and gives none.
std::optional<std::wstring> query_text(HINTERNET request, DWORD which) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  // After the second call size holds the bytes without the terminator, so for "42" it is 4, and 4
  // / 2 = 2 characters remain.
  text.resize(size / sizeof(wchar_t));
  return text;
}

// None when the header is absent or is not a plain number that fits 64 bits; get then has no
// length to hold the body against.
std::optional<std::uint64_t> content_length(HINTERNET request) {
  const auto text = query_text(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!text) return std::nullopt;
  const std::string digits = from_wide(*text);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return length;
}

// Sets every wait of the request to what is left of the hop: the time to the deadline, or the
// idle time for each wait.
bool set_waits(HINTERNET request, const HopLimit& limit, std::chrono::milliseconds connect) {
  // With 10 s left to the deadline and a connect timeout of 30 s, every wait becomes 10 s. The
  // limit holds for each wait by itself, not for their sum, which is why get works out the rest
  // again before each read. False means that the deadline has passed.
  std::chrono::milliseconds wait = limit.idle;
  if (limit.deadline) {
    wait = std::chrono::duration_cast<std::chrono::milliseconds>(*limit.deadline -
                                                                 std::chrono::steady_clock::now());
    if (wait.count() <= 0) return false;
    connect = std::min(connect, wait);
  }
  const int waits = clamp_ms(wait);
  ::WinHttpSetTimeouts(request, clamp_ms(connect), clamp_ms(connect), waits, waits);
  // WinHTTP has a separate timeout for the arrival of the response headers, apart from the four
  // set above.
  DWORD response = static_cast<DWORD>(waits);
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response,
                     sizeof response);
  return true;
}

}  // namespace

HINTERNET open_session(const std::function<HINTERNET(DWORD access)>& open) {
  // The default access type reads only the static setting made with netsh, which almost no one
  // has: the proxy set in Windows' settings or by a PAC script would be passed by.
  if (HINTERNET session = open(automatic_proxy_access)) return session;
  // Only this error, which an access type unknown to the system gives, leads to the second try.
  // After another failure the last error is left for the caller to put into words.
  if (::GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  return open(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
}

// Held through a unique_ptr, so moving a Transport leaves the session where it is. A moved-from
// Transport has no Impl, and get must not be called on it.
struct Transport::Impl {
  InternetHandle session;
  std::chrono::milliseconds connect_timeout{0};
};

Transport::Transport(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Transport::Transport(Transport&&) noexcept = default;
Transport& Transport::operator=(Transport&&) noexcept = default;
// Defaulted here, where Impl is complete, because unique_ptr must see the whole type to delete it.
Transport::~Transport() = default;

Result<Transport> Transport::open(const TransportSettings& settings) {
  // WinHTTP checks certificates against the system's store only; an authority of a test is
  // made trusted there, never by loosening the checks.
  if (settings.ca_file) {
    return fail("WinHTTP trusts the system's certificate store only; it takes no authority file");
  }
  auto impl = std::make_unique<Impl>();
  impl->connect_timeout = settings.connect_timeout;
  // No agent of the session's own: every request carries the client's User-Agent.
  impl->session = InternetHandle(open_session([](DWORD access) {
    // Flags of 0 make the session synchronous: the calls in get block until they are done, and the
    // handler runs on the caller's thread.
    return ::WinHttpOpen(nullptr, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }));
  if (!impl->session) return fail(last_error_text());
  // Redirects are the client's to follow: it decides per hop whether the token goes along.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!::WinHttpSetOption(impl->session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never,
                          sizeof never)) {
    return fail(last_error_text());
  }
  return Transport(std::move(impl));
}

Hop Transport::get(const std::string& url, std::span<const Header> headers, const HopLimit& limit,
                   ResponseHandler& handler) {
  Impl& impl = *m_impl;
  const auto parsed = parse_url(url);
  if (!parsed) return {0, {}, false, std::string(malformed_url_text)};
  if (parsed->scheme != "https") {
    return {0, {}, false, fmt::format("Protocol \"{}\" not supported", parsed->scheme)};
  }
  std::string host = parsed->host;
  // The brackets belong to the address syntax, not to the host name that WinHTTP takes: "[::1]"
  // becomes "::1".
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  // stoi cannot throw here and the cast loses nothing, since parse_url leaves a decimal port of at
  // most 65535.
  const auto port = static_cast<INTERNET_PORT>(std::stoi(parsed->port));

  // Declared before request, so that the request handle is closed first; the session in Impl
  // outlives both.
  InternetHandle connection(::WinHttpConnect(impl.session.get(), to_wide(host).c_str(), port, 0));
  if (!connection) return {0, {}, false, last_error_text()};
  InternetHandle request(::WinHttpOpenRequest(connection.get(), L"GET",
                                              to_wide(parsed->target).c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              WINHTTP_FLAG_SECURE));
  if (!request) return {0, {}, false, last_error_text()};

  // Fail closed: a request that might follow a redirect by itself, or hand the user's Windows
  // credentials to a server, is not sent.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
    return {0, {}, false, last_error_text()};
  }
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
  // Stays 0 unless on_secure_failure writes to it through the context set below, so it must stay
  // alive while the request is sent and answered.
  DWORD secure_flags = 0;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure_flags);
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  ::WinHttpSetStatusCallback(request.get(), &on_secure_failure,
                             WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

  std::wstring block = header_block(headers);
  const BOOL added = ::WinHttpAddRequestHeaders(request.get(), block.c_str(),
                                                static_cast<DWORD>(block.size()),
                                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  // Saved before wipe, whose calls could change the last error. The block is wiped whether or not
  // the headers were accepted.
  const DWORD add_error = ::GetLastError();
  wipe(block);
  if (!added) return {0, {}, false, error_text(add_error)};

  // Done last before the send, so the time spent on the setup above already counts against the
  // deadline.
  if (!set_waits(request.get(), limit, impl.connect_timeout)) {
    return {0, {}, false, std::string(timed_out_text)};
  }
  // The || skips the receive when the send has failed, so the last error belongs to the call that
  // went wrong.
  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    return {0, {}, false, last_error_text(secure_flags)};
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {0, {}, false, last_error_text()};
  }
  const int code = static_cast<int>(status);
  // With a Location the hop ends here and the handler hears nothing of it. A redirect without one
  // falls through and is delivered like an ordinary answer.
  if (is_followed_redirect(code)) {
    if (const auto location = query_text(request.get(), WINHTTP_QUERY_LOCATION)) {
      return {code, from_wide(*location), false, {}};
    }
  }
  const auto declared = content_length(request.get());
  // The true in the Hop marks an exchange that the handler ended itself, so the error text stays
  // empty.
  if (!handler.on_status(code)) return {code, {}, true, {}};

  // One buffer serves all reads, so the bytes given to on_body hold only until it returns.
  std::vector<std::uint8_t> piece(max_piece);
  std::uint64_t received = 0;
  for (;;) {
    // The wait is set anew before each read; a fixed one would start afresh with every piece and
    // let a slow server run past the deadline. Without a deadline, the idle time from set_waits
    // goes on applying to each read.
    if (limit.deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *limit.deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {code, {}, false, std::string(timed_out_text)};
      DWORD wait = static_cast<DWORD>(clamp_ms(left));
      ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    }
    DWORD got = 0;
    const BOOL read = ::WinHttpReadData(request.get(), piece.data(), max_piece, &got);
    const DWORD read_error = read ? ERROR_SUCCESS : ::GetLastError();
    if (read && got > 0) {
      received += got;
      if (!handler.on_body({piece.data(), got})) return {code, {}, true, {}};
      continue;
    }
    // A body that ends before its declared length is a broken transfer, whether WinHTTP
    // reports the closed connection or just an end.
    if (read_error != ERROR_WINHTTP_TIMEOUT && declared && received < *declared) {
      // With 1000 bytes declared and 600 received, the text names 400. The subtraction cannot
      // wrap, as the condition asks for fewer bytes than declared. A timeout is left to error_text
      // below, which has its own wording for it.
      return {code, {}, false,
              fmt::format("transfer closed with {} bytes remaining to read", *declared - received)};
    }
    if (!read) return {code, {}, false, error_text(read_error)};
    // Reached when a read succeeds with zero bytes, WinHTTP's sign for the end of the body, and no
    // declared length was missed.
    return {code, {}, false, {}};
  }
}

}  // namespace lrk::update::http
