// The embedded page table: exact lookup, brotli decoding, content types, the request fallbacks and
// the policy sent with each HTML page.
#include "lrk/window/frontend_assets.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace lrk::window {

// Serves page files from a table of brotli-compressed entries held in memory. serve_file drives
// the rest: lookup_candidates turns a request path into table paths in order of preference, find
// takes the first that exists, decode_asset unpacks it and content_type_for names its type. For an
// HTML page, page_policy also merges the script and style hashes into the configured content
// security policy. The table and its index are filled once in the constructor, and the lookups
// only read them.
FrontendAssets::FrontendAssets(std::span<const AssetFile> files,
                               std::vector<std::string> script_hashes,
                               std::map<std::string, InlineHashes, std::less<>> inline_hashes)
    : m_files(files.begin(), files.end()),
      m_script_hashes(std::move(script_hashes)),
      m_inline_hashes(std::move(inline_hashes)) {
  m_index.reserve(m_files.size());
  // The index stores positions in m_files, so that list must keep its order and length afterwards.
  for (std::size_t i = 0; i < m_files.size(); ++i) m_index.emplace(m_files[i].path, i);
}

// The match is exact, with the leading slash and letter case; trying other spellings is up to
// lookup_candidates. The pointer leads into m_files and is null when nothing matches.
const AssetFile* FrontendAssets::find(std::string_view path) const {
  const auto it = m_index.find(path);
  return it == m_index.end() ? nullptr : &m_files[it->second];
}

const InlineHashes* FrontendAssets::inline_hashes(std::string_view page) const {
  const auto it = m_inline_hashes.find(page);
  return it == m_inline_hashes.end() ? nullptr : &it->second;
}

Result<std::vector<std::uint8_t>> decode_asset(const AssetFile& file) {
  // One spare byte tells a stream that decodes to more than the recorded size from one that fits.
  std::vector<std::uint8_t> out(file.decoded_size + 1);
  // In and out value: the room in the buffer before the call, the bytes produced after it.
  std::size_t written = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &written, out.data());
  // With a recorded size of 100 the buffer has 101 bytes. A stream of 101 bytes decodes but gives
  // written = 101, a longer one runs out of room, and a shorter one gives less than 100; all are
  // refused.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != file.decoded_size) {
    return fail(fmt::format("the embedded page file {} is damaged", file.path));
  }
  out.resize(written);
  return out;
}

// Goes by the last extension, so `/app.min.js` is a script. The returned view refers to a string
// literal and stays valid.
std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: `/v1.2/readme` has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view extension = path.substr(dot);
  for (const auto& [ext, type] : types) {
    // Only the path's letters are lowered, so the table's extensions must be written in lower
    // case. `.PNG` matches `.png`, while `.htm` differs in length from `.html` and does not.
    if (std::ranges::equal(extension, ext, [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return type;
    }
  }
  return "application/octet-stream";
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing `%4` is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // `%20` gives 2 * 16 + 0 = 32, a space. The result is not decoded again: `%2541` becomes
        // `%41`.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// One part of a policy: its first word is the name, the others are the sources in their written
// order.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // The last part ends at policy.size(), which sets start one past it and ends the loop. A
  // trailing semicolon leaves an empty last part, which yields no words and is skipped.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_white_space(policy.substr(start, end - start));
    if (!words.empty()) {
      Directive directive{std::move(words.front()), {}};
      directive.sources.assign(std::make_move_iterator(words.begin() + 1),
                               std::make_move_iterator(words.end()));
      directives.push_back(std::move(directive));
    }
    start = end + 1;
  }
  return directives;
}

void add_sources(std::vector<Directive>& directives, std::string_view name,
                 const std::vector<std::string>& sources) {
  // Without sources nothing may be added: a new, otherwise empty directive would take the place of
  // `default-src` for its kind of content.
  if (sources.empty()) return;
  auto it = std::ranges::find(directives, name, &Directive::name);
  if (it == directives.end()) {
    directives.push_back(Directive{std::string(name), {}});
    // push_back may move the elements, so the iterator is taken anew.
    it = directives.end() - 1;
  }
  // A directive that exists overrides `default-src`, so with hashes alone the pages' own script or
  // style files would be blocked.
  if (std::ranges::find(it->sources, "'self'") == it->sources.end()) {
    it->sources.emplace_back("'self'");
  }
  for (const auto& source : sources) {
    if (std::ranges::find(it->sources, source) == it->sources.end()) it->sources.push_back(source);
  }
}

}  // namespace

// The order is the preference: `/docs/` tries `/docs`, `/docs.html`, `/docs/index.html` and last
// `/index.html`, so an unknown path gets the start page.
std::vector<std::string> lookup_candidates(std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  std::vector<std::string> candidates;
  for (std::string candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    // For `/` the path becomes `index.html`, and the first and last candidates are the same; the
    // repeat is dropped.
    if (std::ranges::find(candidates, candidate) == candidates.end()) {
      candidates.push_back(std::move(candidate));
    }
  }
  return candidates;
}

// For `default-src 'self'` and one script hash H the result is `default-src 'self'; script-src
// 'self' H`. A null inline_hashes means the page has none of its own, and the style sources then
// stay as configured.
std::string page_policy(std::string_view configured_policy,
                        std::span<const std::string> script_hashes,
                        const InlineHashes* inline_hashes) {
  auto directives = parse_policy(configured_policy);
  std::vector<std::string> scripts(script_hashes.begin(), script_hashes.end());
  std::vector<std::string> styles;
  if (inline_hashes != nullptr) {
    scripts.insert(scripts.end(), inline_hashes->scripts.begin(), inline_hashes->scripts.end());
    styles = inline_hashes->styles;
  }
  add_sources(directives, "script-src", scripts);
  add_sources(directives, "style-src", styles);

  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

Result<ServedFile> serve_file(const FrontendAssets& assets, std::string_view request_path,
                              std::string_view configured_policy) {
  for (auto& candidate : lookup_candidates(request_path)) {
    const AssetFile* file = assets.find(candidate);
    if (file == nullptr) continue;
    auto body = decode_asset(*file);
    // A damaged file ends the request with an error instead of passing on to the next candidate,
    // which would show a different page.
    if (!body) return fail(std::move(body.error()));
    // The candidate is moved away here, so the type is taken from file->path, the same text.
    ServedFile served{std::move(candidate), content_type_for(file->path), std::move(*body), {}};
    if (served.path.ends_with(".html")) {
      // The hashes are looked up under the path that was found, not the one requested: `/docs` may
      // be answered by `/docs.html`.
      served.content_security_policy =
          page_policy(configured_policy, assets.script_hashes(), assets.inline_hashes(served.path));
    }
    return served;
  }
  // Reached only when the table lacks `/index.html` too, since that is among the candidates of
  // each request.
  return fail(fmt::format("no page file answers {}", request_path));
}

}  // namespace lrk::window
