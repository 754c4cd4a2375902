// The few pieces of an https address the release client needs: where a request goes, whose
// origin it is, and where a redirect's Location leads. The same reading on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lrk::update {

struct Url {
  // Lower case.
  std::string scheme;
  // Lower case; an IPv6 address keeps its brackets.
  std::string host;
  // Decimal; the scheme's own port when the address names none.
  std::string port;
  // The path and query that the request line carries: "/" at least, never the fragment.
  std::string target;
};

// Reads an absolute http or https address ("scheme://host[:port][/path][?query][#fragment]",
// user information skipped). None when it is not one: another scheme, no host, a port that is
// not a number up to 65535, or a space or control character anywhere.
std::optional<Url> parse_url(std::string_view text);

// The absolute address a Location value leads to from `base`, resolved as a relative reference
// of RFC 3986 (dot segments removed, the fragment dropped). None when either does not read.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location);

}  // namespace lrk::update
