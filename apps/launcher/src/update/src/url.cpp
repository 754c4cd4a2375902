// Address reading for the release client, written out here so that every system's transport
// and the token's origin check read an address the same way.
#include "url.hpp"

#include <cctype>
#include <charconv>

namespace lrk::update {

namespace {

// Splits http and https addresses into scheme, host, port and target, and works out where a
// Location value leads. resolve_location reads its base through parse_url, finds the new target,
// and has compose write the address out again. Dot segments are taken out of the path alone, with
// the query cut off first. Scheme and host come out in lower case and the port is filled in, so
// two spellings of one origin compare equal. An address that does not read gives nullopt, and
// nothing is kept between calls.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Doubles as the list of accepted schemes: an empty answer makes parse_url refuse the address. The
// scheme must already be in lower case.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return {};
}

// The scheme ends at the first ':' and is a letter followed by letters, digits, '+', '-', '.'.
std::optional<std::size_t> scheme_end(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return colon;
}

// ':' is not in the set, so "a:b:80", split at its last colon, is refused for the "a:b" that is
// left as host.
bool is_host_byte(unsigned char c) {
  // Unreserved, sub-delimiters and percent-escapes; IPv6 literals are read apart.
  return std::isalnum(c) || std::string_view("-._~!$&'()*+,;=%").find(static_cast<char>(c)) !=
                                std::string_view::npos;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  // For "/a/b/../c", "/a" and "/b" move to output, "/../c" becomes "/c" while output is cut back
  // to "/a", and the last turn makes it "/a/c".
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // Input keeps a leading slash for the next segment. With no slash left in output everything
      // is erased, so "/../../x" ends as "/x" and cannot climb above the root.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 to step over the segment's own slash; from 0 it would take nothing
      // and the loop would not end.
      const std::size_t next = input.find('/', 1);
      const std::size_t take = next == std::string_view::npos ? input.size() : next;
      output.append(input.substr(0, take));
      input.remove_prefix(take);
    }
  }
  return output;
}

// The target with the dot segments of its path removed; the query stays as it is.
Url without_dot_segments(Url url) {
  const std::size_t query = url.target.find('?');
  const std::string path = remove_dot_segments(std::string_view(url.target).substr(0, query));
  url.target = (path.empty() ? "/" : path) +
               (query == std::string::npos ? std::string() : url.target.substr(query));
  return url;
}

std::string compose(const Url& url) {
  std::string out = url.scheme + "://" + url.host;
  if (url.port != default_port(url.scheme)) out += ":" + url.port;
  return out + url.target;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
  }
  const auto colon = scheme_end(text);
  if (!colon) return std::nullopt;
  Url url;
  url.scheme = lower(text.substr(0, *colon));
  if (default_port(url.scheme).empty()) return std::nullopt;
  std::string_view rest = text.substr(*colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);

  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:8080" gives the host "[::1]" and the port "8080"; only a colon may follow the
    // bracket.
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
    for (const char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
        return std::nullopt;
      }
    }
  } else {
    if (const std::size_t last = authority.rfind(':'); last != std::string_view::npos) {
      host = authority.substr(0, last);
      port = authority.substr(last + 1);
    }
    for (const char c : host) {
      if (!is_host_byte(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  if (host.empty() || host == "[]") return std::nullopt;
  url.host = lower(host);
  // Both "h" and "h:" arrive here with an empty port.
  if (port.empty()) {
    url.port = default_port(url.scheme);
  } else {
    unsigned number = 0;
    // The whole text must be used up, so "80x" fails. Writing the number back drops leading zeros:
    // "0443" becomes "443" and matches default_port.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number > 65535) {
      return std::nullopt;
    }
    url.port = std::to_string(number);
  }

  rest = rest.substr(0, rest.find('#'));
  url.target = rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
  return url;
}

std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) {
    location.remove_prefix(1);
  }
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) {
    location.remove_suffix(1);
  }
  const auto from = parse_url(base);
  if (!from) return std::nullopt;
  if (scheme_end(location)) {
    const auto to = parse_url(location);
    if (!to) return std::nullopt;
    return compose(without_dot_segments(*to));
  }
  if (location.starts_with("//")) {
    const auto to = parse_url(from->scheme + ":" + std::string(location));
    if (!to) return std::nullopt;
    return compose(without_dot_segments(*to));
  }

  location = location.substr(0, location.find('#'));
  const std::size_t query_at = location.find('?');
  const std::string_view path = location.substr(0, query_at);
  const std::string_view base_path = std::string_view(from->target).substr(0, from->target.find('?'));
  std::string target;
  // An empty path keeps the base's path, and its query too unless location brings one: against
  // "/a/b?x=1", "" gives "/a/b?x=1" and "?y=2" gives "/a/b?y=2".
  if (path.empty()) {
    target = base_path;
    target += query_at != std::string_view::npos
                  ? location.substr(query_at)
                  : std::string_view(from->target).substr(base_path.size());
  } else {
    // A relative path replaces what follows the base's last slash: against "/a/b", "c" gives
    // "/a/c", and "../c" gives "/a/../c", which shrinks to "/c".
    target = path.starts_with('/')
                 ? remove_dot_segments(path)
                 : remove_dot_segments(std::string(base_path.substr(0, base_path.rfind('/') + 1)) +
                                       std::string(path));
    if (query_at != std::string_view::npos) target += location.substr(query_at);
  }
  Url resolved = *from;
  resolved.target = target.starts_with('/') ? target : "/" + target;
  // The reference must not smuggle in what an address may not hold.
  if (!parse_url(compose(resolved))) return std::nullopt;
  return compose(resolved);
}

}  // namespace lrk::update
