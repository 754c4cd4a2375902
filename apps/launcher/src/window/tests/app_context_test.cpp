// The application context: its fixed values, the default icon, and the start-up context thread.
#include "lrk/window/app_context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "stack_size.hpp"

namespace lrk::window {
namespace {

// Stands in for the built frontend: one page and one script hash, enough for make_app_context()
// without real assets. The arrays are static, so they stay valid after the function returns.
FrontendAssets one_page() {
  // An empty brotli stream (one empty meta-block) decodes to zero bytes.
  static constexpr std::uint8_t empty_stream[] = {0x06};
  static constexpr AssetFile files[] = {{"/index.html", empty_stream, 0}};
  return FrontendAssets(files, {"'sha256-x'"}, {{"/index.html", {}}});
}

TEST(MakeAppContext, HoldsWindowMainAsConfigured) {
  const AppContext context = make_app_context(one_page());
  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowConfig* main = context.window("main");
  // ASSERT rather than EXPECT, because the checks below dereference the pointer.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(context.window("other"), nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Larkspur");
  EXPECT_TRUE(main->create_at_start);
  EXPECT_EQ(main->width, 1366);
  EXPECT_EQ(main->height, 860);
  // Logical pixels: the window multiplies them by the monitor's scale, so at 150% the smallest
  // width is 1100 * 1.5 = 1650 physical pixels.
  EXPECT_EQ(main->min_width, 1100);
  EXPECT_EQ(main->min_height, 700);
  // With both limits empty, the WM_GETMINMAXINFO handler leaves the system's own maximum size in
  // place; it sets one only when both are present.
  EXPECT_FALSE(main->max_width);
  EXPECT_FALSE(main->max_height);
  EXPECT_TRUE(main->centered);
  EXPECT_TRUE(main->resizable);
  EXPECT_FALSE(main->decorations);
  EXPECT_FALSE(main->transparent);
  EXPECT_FALSE(main->fullscreen);
  EXPECT_FALSE(main->maximized);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focus);
  EXPECT_FALSE(main->zoom_hotkeys);
  EXPECT_FALSE(main->devtools);
  // Red, green and blue fill the window's background brush; the brush takes no alpha.
  EXPECT_EQ(main->background.red, 11);
  EXPECT_EQ(main->background.green, 13);
  EXPECT_EQ(main->background.blue, 17);
  EXPECT_EQ(main->background.alpha, 255);
}

TEST(MakeAppContext, HoldsIdentityPolicyPermissionsAndTheAssets) {
  const AppContext context = make_app_context(one_page());
  EXPECT_EQ(context.config.product_name, "Larkspur");
  EXPECT_EQ(context.config.version, "0.1.1");
  EXPECT_EQ(context.package.name, "Larkspur");
  EXPECT_EQ(context.package.crate_name, "larkspur");
  EXPECT_EQ(context.package.version, (SemVer{0, 1, 1, "", ""}));
  EXPECT_EQ(context.package.authors, "");
  EXPECT_FALSE(context.package.description.empty());
  // Compared as one exact string, so the order of the directives and the single spaces between
  // them count.
  EXPECT_EQ(context.config.csp,
            "default-src 'self'; img-src 'self' asset: data: blob:; style-src 'self' "
            "'unsafe-inline'; font-src 'self' data:; connect-src ipc: http://ipc.localhost");
  // Pins the size of the allow list: adding or removing a permission means changing this number
  // too.
  EXPECT_EQ(context.permissions.allowed.size(), 97u);
  EXPECT_EQ(context.capability.windows, std::vector<std::string>{"main"});
  ASSERT_NE(context.assets.find("/index.html"), nullptr);
  EXPECT_EQ(context.assets.script_hashes(), std::vector<std::string>{"'sha256-x'"});
}

TEST(DefaultIcon, IsTheEmblemAt32PixelsOrNothing) {
  const AppContext context = make_app_context(one_page());
  // Decodes the same file at the same size as a reference for the icon in the context.
  const auto direct = decode_icon(program_icon_file(), 32, 32);
  // Without the system's SVG loader the window simply has no icon; both paths must agree.
  EXPECT_EQ(context.default_window_icon.has_value(), direct.has_value());
  // The skip leaves the test here, so the agreement check has to come before it.
  if (!direct) GTEST_SKIP() << "no SVG image loader on this system";
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32);
  EXPECT_EQ(context.default_window_icon->height, 32);
  // Four bytes for each pixel, 4096 in all; make_icon() walks the buffer in the same steps of
  // four.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 32u * 32u * 4u);
  EXPECT_EQ(context.default_window_icon->rgba, direct->rgba);
}

TEST(DefaultIcon, AMissingOrBrokenImageGivesNoIcon) {
  EXPECT_FALSE(decode_icon("", 32, 32));
  EXPECT_FALSE(decode_icon("not an image at all", 32, 32));
  // A correct PNG signature with no image behind it must fail as well.
  EXPECT_FALSE(decode_icon("\x89PNG\r\n\x1a\n broken", 32, 32));
  // A zero width gives no icon, even for the program's own file.
  EXPECT_FALSE(decode_icon(program_icon_file(), 0, 32));
}

// The body writes to locals of this test by reference, and they are read right after the call, so
// run_context_thread() must not return before the body has finished.
TEST(ContextThread, BuildsTheContextOnAThreadWithAn8MiBStack) {
  std::size_t stack_size = 0;
  std::thread::id body_thread;
  auto context = run_context_thread([&] {
    stack_size = current_thread_stack_size();
    body_thread = std::this_thread::get_id();
    return make_app_context(one_page());
  });
  ASSERT_TRUE(context) << context.error().text;
  EXPECT_EQ(context->config.product_name, "Larkspur");
  EXPECT_NE(body_thread, std::this_thread::get_id());
  // 8 << 20 is 8388608 bytes. A larger stack passes too.
  EXPECT_GE(stack_size, std::size_t{8} << 20);

  auto usual = build_app_context(one_page());
  ASSERT_TRUE(usual) << usual.error().text;
  EXPECT_NE(usual->assets.find("/index.html"), nullptr);
}

// An exception that left a thread's function would end the process, so it has to come back as an
// error value.
TEST(ContextThread, AFailingBodyBecomesTheFailureMark) {
  auto failed = run_context_thread(
      []() -> AppContext { throw std::runtime_error("invalid version: unexpected character"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ContextThreadError::Kind::Panicked);
  EXPECT_EQ(failed.error().text,
            "the generated application context panicked during its creation: invalid version: "
            "unexpected character");

  // An int carries no message, so only the kind is checked.
  auto odd = run_context_thread([]() -> AppContext { throw 42; });
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().kind, ContextThreadError::Kind::Panicked);
}

}  // namespace
}  // namespace lrk::window
