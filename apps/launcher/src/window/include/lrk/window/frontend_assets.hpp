// The page files built into the program: brotli streams by absolute path, with the script hashes
// of the content security policy, and how one page request is answered from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lrk/base/result.hpp"

namespace lrk::window {

// One embedded file. The bytes live in static storage of the program (or of a test); the table
// only points at them.
struct AssetFile {
  std::string_view path;                 // absolute: "/index.html", "/assets/index-1a2b3c4d.js"
  std::span<const std::uint8_t> brotli;  // the file as one brotli stream
  std::size_t decoded_size = 0;
};

// Hashes ("'sha256-…'") of a page's inline scripts and styles.
struct InlineHashes {
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
};

// Read-only after construction; cheap to move. Lookup by exact path in constant time.
class FrontendAssets {
 public:
  FrontendAssets() = default;
  // Paths must be distinct and start with "/".
  FrontendAssets(std::span<const AssetFile> files, std::vector<std::string> script_hashes,
                 std::map<std::string, InlineHashes, std::less<>> inline_hashes);

  // The file stored under exactly this absolute path, or null.
  const AssetFile* find(std::string_view path) const;
  std::span<const AssetFile> files() const { return m_files; }
  // One "'sha256-<base64>'" per script file, computed from the decoded bytes at build time.
  const std::vector<std::string>& script_hashes() const { return m_script_hashes; }
  // The inline hashes of one page ("/index.html"), or null when the page has no entry.
  const InlineHashes* inline_hashes(std::string_view page) const;

 private:
  std::vector<AssetFile> m_files;
  std::unordered_map<std::string_view, std::size_t> m_index;
  std::vector<std::string> m_script_hashes;
  std::map<std::string, InlineHashes, std::less<>> m_inline_hashes;
};

// The pages of the launcher, embedded when the program was built (target lrk_web_assets).
FrontendAssets embedded_frontend_assets();

// Decodes one file into a fresh buffer. Fails when the stream is damaged or does not decode to
// exactly the recorded size.
[[nodiscard]] Result<std::vector<std::uint8_t>> decode_asset(const AssetFile& file);

// The Content-Type sent for a file, from its extension (application/octet-stream when unknown).
// Module scripts run only when they come with a script type.
std::string_view content_type_for(std::string_view path);

// The table paths tried for a request path, in order: with one trailing "/" removed and percent
// escapes decoded (an empty path counts as "/index.html"), the path, the path + ".html", the
// path + "/index.html", and "/index.html"; a path already tried is not repeated.
std::vector<std::string> lookup_candidates(std::string_view request_path);

// A page request answered from the table.
struct ServedFile {
  std::string path;  // the table path that was served
  std::string_view content_type;
  std::vector<std::uint8_t> body;
  // Sent as the Content-Security-Policy header; only HTML pages have one.
  std::optional<std::string> content_security_policy;
};

// Answers a request path: the first candidate that the table holds, decoded afresh (nothing is
// cached), with its content type and, for ".html" files, the page policy built from
// `configured_policy` and the hashes. Fails only when no candidate is in the table (that is, even
// "/index.html" is missing) or the stored stream is damaged.
[[nodiscard]] Result<ServedFile> serve_file(const FrontendAssets& assets,
                                            std::string_view request_path,
                                            std::string_view configured_policy);

// The policy sent with one HTML page: the configured directives, then, when there are script
// hashes (the build's plus the page's inline ones), script-src made to exist, given 'self' when it
// lacks it, and the hashes appended; the same for style-src with the page's inline style hashes.
// Directives are written "name source source" and joined with "; ".
std::string page_policy(std::string_view configured_policy,
                        std::span<const std::string> script_hashes,
                        const InlineHashes* inline_hashes);

}  // namespace lrk::window
