// The release client's address reading and redirect resolution, which decide whether the access
// token goes along with a request. The input is a base address, a line feed and a Location value.
// Beyond not crashing: what parse_url reads is written back to the same reading; a relative
// Location never leaves the base's origin; and libcurl, which makes the requests on Linux, reads
// the same scheme, host and port from an accepted address, or refuses it.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lrk/fuzzing/input.hpp"
#include "url.hpp"

namespace {

using lrk::fuzzing::require;
using lrk::update::parse_url;
using lrk::update::resolve_location;
using lrk::update::Url;

bool same(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.target == b.target;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string written(const Url& url) {
  return url.scheme + "://" + url.host + ":" + url.port + url.target;
}

// A scheme ("letter, then letters, digits, '+', '-', '.'", then ':') starts the reference.
bool has_scheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                              c == '.';
                     });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool has_dot_segment(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> curl_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  std::string out(text);
  curl_free(text);
  return out;
}

// libcurl writes IP addresses in their shortest form ("0x7f.1" is "127.0.0.1", "[::0]" is
// "[::]") and decodes percent-escapes in a host name. Such a host never equals a host name
// written plainly, so the token's origin check, which compares hosts as parse_url reads them,
// stays on the safe side for them.
bool reads_apart_harmlessly(std::string_view ours, std::string_view theirs) {
  if (ours.starts_with('[')) return theirs.starts_with('[');
  return ours.find('%') != std::string_view::npos ||
         std::all_of(ours.begin(), ours.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) || c == 'x' || c == '.';
         });
}

// The transport hands the address text to libcurl as it is.
void check_against_curl(const std::string& text, const Url& ours) {
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  require(url != nullptr, "libcurl makes a URL handle");
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return;
  }
  const auto scheme = curl_part(url.get(), CURLUPART_SCHEME);
  const auto host = curl_part(url.get(), CURLUPART_HOST);
  const auto port = curl_part(url.get(), CURLUPART_PORT);
  if (!scheme || !host || !port) return;
  require(lower(*scheme) == ours.scheme, "libcurl reads the scheme parse_url reads");
  require(*port == ours.port, "libcurl reads the port parse_url reads");
  require(lower(*host) == ours.host || reads_apart_harmlessly(ours.host, *host),
          "libcurl reads the host parse_url reads");
}

void check_address(std::string_view text) {
  const auto url = parse_url(text);
  if (!url) return;
  require(url->scheme == "https" || url->scheme == "http", "only http and https are read");
  require(!url->host.empty() && url->host == lower(url->host), "the host is lower case");
  require(!url->port.empty() && url->port.size() <= 5 &&
              std::all_of(url->port.begin(), url->port.end(),
                          [](char c) { return c >= '0' && c <= '9'; }),
          "the port is decimal");
  require(url->target.starts_with('/') && url->target.find('#') == std::string::npos,
          "the target is a path without a fragment");
  const auto again = parse_url(written(*url));
  require(again && same(*again, *url), "an address read and written back reads the same");
  check_against_curl(std::string(text), *url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = lrk::fuzzing::as_text(data, size);
  const std::size_t line_feed = input.find('\n');
  const std::string_view base = input.substr(0, line_feed);
  check_address(base);
  if (line_feed == std::string_view::npos) return 0;
  const std::string_view location = input.substr(line_feed + 1);
  check_address(location);

  const auto next = resolve_location(base, location);
  if (!next) return 0;
  const auto from = parse_url(base);
  const auto to = parse_url(*next);
  require(from.has_value(), "a redirect resolves only from an address that reads");
  require(to.has_value(), "a resolved redirect reads as an address");
  check_address(*next);

  const std::string_view reference = trimmed(location);
  if (!has_scheme(reference) && !reference.starts_with("//")) {
    require(to->scheme == from->scheme && to->host == from->host && to->port == from->port,
            "a relative redirect stays on the base's origin");
    const std::string_view path = reference.substr(0, reference.find_first_of("?#"));
    if (!path.empty()) require(!has_dot_segment(to->target), "dot segments are removed");
  } else {
    require(!has_dot_segment(to->target), "dot segments are removed");
  }
  return 0;
}
