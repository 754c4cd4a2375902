// The page table: request fallbacks, decoding, content types and the policy sent with pages.
#include "lrk/window/frontend_assets.hpp"

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace lrk::window {
namespace {

// Page tables made in the test: each file compressed with brotli as the build tool does.
class PagesBuilder {
 public:
  PagesBuilder& file(std::string path, std::string_view text) {
    // The size is an upper bound for the compressed text, with some slack, so the one-shot encoder
    // call has room even for tiny or incompressible input.
    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t size = compressed.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      compressed.data()));
    // Cuts off the unused tail, which would otherwise be stored as part of the stream.
    compressed.resize(size);
    return raw(std::move(path), std::move(compressed), text.size());
  }
  // A stream stored as given, recorded with `decoded_size`.
  PagesBuilder& raw(std::string path, std::vector<std::uint8_t> stream, std::size_t decoded_size) {
    m_paths.push_back(std::move(path));
    m_streams.push_back(std::move(stream));
    // The entry has to refer to the stored members and not to the parameters, which have been
    // moved from by now and end with this call. Hence the two pushes come first.
    m_files.push_back(AssetFile{m_paths.back(), m_streams.back(), decoded_size});
    return *this;
  }
  // The entries handed over still point into this builder, so it must outlive the tables built
  // from it. It can be called more than once, since the builder's own list is left as it is.
  FrontendAssets build(std::vector<std::string> hashes = {},
                       std::map<std::string, InlineHashes, std::less<>> pages = {}) const {
    return FrontendAssets(m_files, std::move(hashes), std::move(pages));
  }

 private:
  // Deques keep the strings and streams in place while the table points at them.
  std::deque<std::string> m_paths;
  std::deque<std::vector<std::uint8_t>> m_streams;
  std::vector<AssetFile> m_files;
};

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

constexpr std::string_view configured =
    "default-src 'self'; img-src 'self' asset: data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; connect-src ipc: http://ipc.localhost";

TEST(LookupCandidates, FollowTheFallbackOrder) {
  struct Case {
    std::string_view request;
    std::vector<std::string> expected;
  };
  // Each request is percent-decoded, loses one trailing slash and gets a leading slash if it lacks
  // one. Then come the path itself, the path with .html, its index.html and last the shell.
  // "%2Fdocs" gives "/docs" and not "//docs", so decoding comes before the slash is added. Root
  // requests become "/index.html" at the start, which is why their lists have three entries and no
  // shell repeated at the end. Broken escapes such as "%zz" or a cut-off "%4" stay as written.
  const Case cases[] = {
      {"/", {"/index.html", "/index.html.html", "/index.html/index.html"}},
      {"", {"/index.html", "/index.html.html", "/index.html/index.html"}},
      {"/index.html", {"/index.html", "/index.html.html", "/index.html/index.html"}},
      {"/setup", {"/setup", "/setup.html", "/setup/index.html", "/index.html"}},
      {"/assets/x.js/",
       {"/assets/x.js", "/assets/x.js.html", "/assets/x.js/index.html", "/index.html"}},
      {"/a%20b.css", {"/a b.css", "/a b.css.html", "/a b.css/index.html", "/index.html"}},
      {"%2Fdocs", {"/docs", "/docs.html", "/docs/index.html", "/index.html"}},
      {"/100%zz", {"/100%zz", "/100%zz.html", "/100%zz/index.html", "/index.html"}},
      {"/x%4", {"/x%4", "/x%4.html", "/x%4/index.html", "/index.html"}},
      // Only one trailing slash goes.
      {"/docs//", {"/docs/", "/docs/.html", "/docs//index.html", "/index.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(lookup_candidates(c.request), c.expected);
  }
}

TEST(ContentType, FollowsTheExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  // Extensions compare without regard to case, and only the last path segment counts: the dot in
  // "/v1.2/LICENSE" belongs to a directory, so that file gets the fallback type.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-1a2b.js", "text/javascript"},
      {"/assets/INDEX.JS", "text/javascript"},
      {"/assets/index-1a2b.css", "text/css"},
      {"/assets/icon.png", "image/png"},
      {"/assets/emblem.svg", "image/svg+xml"},
      {"/assets/inter-latin.woff2", "font/woff2"},
      {"/assets/Inter-Variable.ttf", "font/ttf"},
      {"/LICENSE", "application/octet-stream"},
      {"/v1.2/LICENSE", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path), c.type);
  }
}

class ServeFile : public testing::Test {
 protected:
  // The pages are picked so that each fallback step has something to find: the scripts and styles
  // by exact path, about by adding .html, docs by its index.html, and the shell for the rest.
  ServeFile() {
    m_pages.file("/index.html", shell)
        .file("/about.html", "<p>about</p>")
        .file("/docs/index.html", "<p>docs</p>")
        .file("/assets/app-1a2b3c4d.js", "console.log(1)")
        .file("/assets/app-1a2b3c4d.css", "body{}");
  }
  static constexpr std::string_view shell = "<!doctype html><div id=\"app\"></div>";
  PagesBuilder m_pages;
};

TEST_F(ServeFile, RootAndIndexGiveTheShellWithThePolicy) {
  const auto assets = m_pages.build({"'sha256-a'", "'sha256-b'"});
  for (std::string_view request : {"/", "/index.html"}) {
    SCOPED_TRACE(request);
    auto served = serve_file(assets, request, configured);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->path, "/index.html");
    EXPECT_EQ(text_of(served->body), shell);
    EXPECT_EQ(served->content_type, "text/html");
    EXPECT_EQ(served->content_security_policy,
              std::string(configured) + "; script-src 'self' 'sha256-a' 'sha256-b'");
  }
}

TEST_F(ServeFile, FallbacksFindPagesAndElseTheShell) {
  const auto assets = m_pages.build();
  struct Case {
    std::string_view request;
    std::string_view path;
  };
  // "/docs" and "/docs/" reach the same page because the trailing slash is dropped before the
  // lookup. A missing file such as "/favicon.ico" is answered with the shell and not with an
  // error.
  const Case cases[] = {
      {"/about", "/about.html"},       {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},  {"/setup", "/index.html"},
      {"/favicon.ico", "/index.html"}, {"/assets/app-1a2b3c4d.js", "/assets/app-1a2b3c4d.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = serve_file(assets, c.request, configured);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->path, c.path);
  }
}

TEST_F(ServeFile, OnlyPagesCarryThePolicy) {
  const auto assets = m_pages.build({"'sha256-a'"});
  auto script = serve_file(assets, "/assets/app-1a2b3c4d.js", configured);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_EQ(text_of(script->body), "console.log(1)");
  // The policy is an optional value, and for a script it is absent altogether, not an empty
  // string.
  EXPECT_FALSE(script->content_security_policy);
  auto style = serve_file(assets, "/assets/app-1a2b3c4d.css", configured);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->content_type, "text/css");
  EXPECT_FALSE(style->content_security_policy);
  // The request has no extension, so the policy must follow from the file that was found,
  // "/about.html", and not from the request.
  auto about = serve_file(assets, "/about", configured);
  ASSERT_TRUE(about);
  EXPECT_TRUE(about->content_security_policy);
}

TEST(ServeFileErrors, FailOnlyWithoutAShellOrWithADamagedStream) {
  PagesBuilder no_shell;
  no_shell.file("/about.html", "<p>about</p>");
  // This error names the request, since no file was found; the one for a damaged stream below
  // names the file.
  EXPECT_EQ(serve_file(no_shell.build(), "/setup", configured).error(),
            "no page file answers /setup");
  // A missing shell matters only when the fallback gets that far; "/about" is answered by its
  // second candidate.
  EXPECT_TRUE(serve_file(no_shell.build(), "/about", configured));

  PagesBuilder damaged;
  damaged.raw("/index.html", {0x1b, 0xff, 0x00, 0x12, 0x34}, 40);
  EXPECT_EQ(serve_file(damaged.build(), "/", configured).error(),
            "the embedded page file /index.html is damaged");

  // A stream that decodes to more or fewer bytes than the table records is refused too.
  for (std::size_t recorded : {std::size_t{3}, std::size_t{30}}) {
    SCOPED_TRACE(recorded);
    PagesBuilder sized;
    // This text is 24 bytes long, so the recorded sizes 3 and 30 lie on either side of the real
    // one.
    sized.file("/index.html", "<p>a shell of twelve</p>");
    const auto good = sized.build();
    const auto& original = good.files()[0].brotli;
    // Copies a valid stream, so that the wrong recorded size is the only reason left for decoding
    // to fail.
    std::vector<std::uint8_t> stream(original.begin(), original.end());
    PagesBuilder wrong;
    wrong.raw("/index.html", stream, recorded);
    EXPECT_FALSE(decode_asset(wrong.build().files()[0]));
  }
}

TEST(PagePolicy, AddsScriptSourcesOnlyWhenThereAreHashes) {
  // A null pointer and an empty InlineHashes must give the same result: the configured text
  // unchanged, with no script-src added.
  EXPECT_EQ(page_policy(configured, {}, nullptr), configured);
  const InlineHashes none;
  EXPECT_EQ(page_policy(configured, {}, &none), configured);

  const std::vector<std::string> five{"'sha256-1'", "'sha256-2'", "'sha256-3'", "'sha256-4'",
                                      "'sha256-5'"};
  EXPECT_EQ(page_policy(configured, five, &none),
            std::string(configured) +
                "; script-src 'self' 'sha256-1' 'sha256-2' 'sha256-3' 'sha256-4' 'sha256-5'");
}

TEST(PagePolicy, ExtendsExistingDirectives) {
  struct Case {
    std::string_view name;
    std::string_view configured;
    std::vector<std::string> scripts;
    InlineHashes inline_hashes;
    std::string_view expected;
  };
  // New sources go at the end of a directive that exists, and a missing script-src is appended as
  // a new last directive. 'self' is put before the hashes when the directive lacks it. The style
  // case has no script hashes, so its result gains no script-src. In the spacing case the empty
  // part between the two semicolons disappears and runs of blanks shrink to one.
  const Case cases[] = {
      {"script-src without self gets it",
       "default-src 'none'; script-src https://cdn.test",
       {"'sha256-1'"},
       {},
       "default-src 'none'; script-src https://cdn.test 'self' 'sha256-1'"},
      {"inline script hashes follow the file hashes",
       "default-src 'self'",
       {"'sha256-1'"},
       {{"'sha256-i'"}, {}},
       "default-src 'self'; script-src 'self' 'sha256-1' 'sha256-i'"},
      {"inline style hashes go to style-src",
       "style-src 'self' 'unsafe-inline'",
       {},
       {{}, {"'sha256-s'"}},
       "style-src 'self' 'unsafe-inline' 'sha256-s'"},
      {"spacing and empty directives are normalised",
       "  default-src   'self' ;; img-src data:  ",
       {"'sha256-1'"},
       {},
       "default-src 'self'; img-src data:; script-src 'self' 'sha256-1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_policy(c.configured, c.scripts, &c.inline_hashes), c.expected);
  }
}

TEST(FrontendAssetsTable, FindsByExactPathOnly) {
  PagesBuilder pages;
  pages.file("/index.html", "x").file("/assets/a.js", "y");
  // The index page is registered with empty hash lists, which differs from not being registered:
  // the lookup below returns a pointer for it and null for "/about.html".
  const auto assets = pages.build({}, {{"/index.html", {}}});
  ASSERT_NE(assets.find("/assets/a.js"), nullptr);
  // The recorded size is that of the text, here one byte, and not that of the compressed stream.
  EXPECT_EQ(assets.find("/assets/a.js")->decoded_size, 1u);
  // Lookup does no tidying of its own: a missing leading slash or another letter case finds
  // nothing. Decoding and fallbacks happen earlier, in lookup_candidates.
  EXPECT_EQ(assets.find("assets/a.js"), nullptr);
  EXPECT_EQ(assets.find("/ASSETS/A.JS"), nullptr);
  EXPECT_NE(assets.inline_hashes("/index.html"), nullptr);
  EXPECT_EQ(assets.inline_hashes("/about.html"), nullptr);
  EXPECT_EQ(assets.files().size(), 2u);
}

}  // namespace
}  // namespace lrk::window
