// The controller loop driven step by step with a test clock, against the SDL double.
#include "lrk/gamepad/gamepad_loop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gamepad_fixture.hpp"

namespace lrk::gamepad {
namespace {

using namespace std::chrono_literals;
using testing::plain_pad;
using testing::RecordingSink;
using Clock = GamepadLoop::Clock;

// Builds the payload text as the loop is expected to write it, with no spaces, so comparisons are
// byte for byte: nav("a", true) gives {"button":"a","down":true}. The button name goes in
// unescaped, so pass plain names.
std::string nav(std::string_view button, bool down) {
  return R"({"button":")" + std::string(button) + R"(","down":)" + (down ? "true" : "false") + "}";
}

class LoopTest : public testing::DoubleFixture {
 protected:
  // The loop has to go first, because ending it is what closes the pads. As a member it would
  // otherwise outlive this body and its pads would still count as open. Resetting an already empty
  // loop does nothing, so a test may end it earlier itself.
  ~LoopTest() override {
    loop.reset();
    EXPECT_EQ(sdl.open_handles(), 0);
    EXPECT_EQ(sdl.misuse(), 0);
  }

  // Must run before cycle(), suspend() or the request helpers, which use the optional unchecked.
  // Tests set the focus or the init result beforehand when the start itself has to see them.
  void start() {
    loop.emplace(take_api(), sink, focus, t0);
    now = t0;
  }

  // One cycle, `step` after the previous one.
  void cycle(Clock::duration step = 10ms) {
    // The default step of 10 ms is far below the half second between scans, so repeated default
    // cycles poll the inputs without looking for new pads.
    now += step;
    loop->cycle(now);
  }

  // serve() runs on this thread and has answered by the time it returns, so the deadline of "now"
  // on the real clock means no waiting. The test time goes to the loop alone.
  std::vector<PadInfo> list() {
    auto [reply, answer] = make_channel<std::vector<PadInfo>>();
    loop->serve(GamepadRequest{GamepadRequest::List{std::move(reply)}}, now);
    auto got = answer.recv_until(Clock::now());
    EXPECT_TRUE(got.has_value());
    return got ? *got : std::vector<PadInfo>{};
  }

  // Two levels of optional meet here: the outer one says whether a reply came, the inner one
  // whether the pad is known. A missing reply fails the test through the EXPECT, although the
  // caller sees the same nullopt as for an unknown pad.
  std::optional<PadState> read_state(std::uint32_t id) {
    auto [reply, answer] = make_channel<std::optional<PadState>>();
    loop->serve(GamepadRequest{GamepadRequest::ReadState{id, std::move(reply)}}, now);
    auto got = answer.recv_until(Clock::now());
    EXPECT_TRUE(got.has_value());
    return got ? *got : std::nullopt;
  }

  bool rumble(std::uint32_t id, float low, float high, std::uint32_t ms) {
    auto [reply, answer] = make_channel<bool>();
    loop->serve(GamepadRequest{GamepadRequest::Rumble{id, low, high, ms, std::move(reply)}}, now);
    auto got = answer.recv_until(Clock::now());
    EXPECT_TRUE(got.has_value());
    return got.value_or(false);
  }

  // This request carries no reply, so its effects are read from the loop, the double and the sink
  // once serve() has returned.
  void suspend(bool release) { loop->serve(GamepadRequest{GamepadRequest::Suspend{release}}, now); }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<FocusSource> focus = std::make_shared<FocusSource>();
  // A day past the clock's epoch, which leaves room for a test to set times before the start.
  Clock::time_point t0 = Clock::time_point{} + 24h;
  Clock::time_point now;
  std::optional<GamepadLoop> loop;
};

TEST_F(LoopTest, StartsSdlWithItsHintsInOrder) {
  start();
  EXPECT_TRUE(loop->initialised());
  EXPECT_EQ(sdl.last_init_flags(), 0xF200U);
  // The record is one string in calling order, so a missing, extra, changed or reordered hint
  // fails the comparison.
  EXPECT_EQ(sdl.hints(),
            "SDL_JOYSTICK_HIDAPI=1\nSDL_JOYSTICK_HIDAPI_PS4=1\nSDL_JOYSTICK_HIDAPI_PS5=1\n"
            "SDL_JOYSTICK_HIDAPI_SWITCH=1\nSDL_JOYSTICK_HIDAPI_SWITCH2=1\n"
            "SDL_JOYSTICK_HIDAPI_JOY_CONS=1\nSDL_JOYSTICK_HIDAPI_COMBINE_JOY_CONS=1\n"
            "SDL_JOYSTICK_HIDAPI_GAMECUBE=1\nSDL_HIDAPI_LIBUSB=1\n"
            "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1\nSDL_JOYSTICK_HIDAPI_SWITCH_HOME_LED=0\n");
}

TEST_F(LoopTest, RescansOnlyWhenMoreThanHalfASecondHasPassed) {
  start();
  sdl.connect(plain_pad());
  cycle(0ms);  // the first cycle rescans at once
  EXPECT_EQ(sdl.calls("SDL_GetGamepads"), 1);
  sdl.connect(plain_pad());
  // Exactly 500 ms is not yet more than half a second: the second pad stays unseen and the list
  // still holds one.
  cycle(500ms);
  EXPECT_EQ(sdl.calls("SDL_GetGamepads"), 1);
  EXPECT_EQ(list().size(), 1U);
  cycle(1ms);  // 501 ms after the scan
  EXPECT_EQ(sdl.calls("SDL_GetGamepads"), 2);
  EXPECT_EQ(list().size(), 2U);
  // A clock that stands before the last scan counts as no time passed.
  now = t0 - 5s;
  // Pumping and updating do not depend on the scan: four cycles have run and each did both, while
  // just two of them scanned.
  cycle(0ms);
  EXPECT_EQ(sdl.calls("SDL_GetGamepads"), 2);
  EXPECT_EQ(sdl.calls("SDL_PumpEvents"), 4);
  EXPECT_EQ(sdl.calls("SDL_UpdateGamepads"), 4);
}

TEST_F(LoopTest, SendsThePadListOnlyWhenItChanges) {
  start();
  cycle();
  EXPECT_TRUE(sink->events().empty());  // no gamepad, no event

  std::uint32_t id = sdl.connect(plain_pad());
  // A step of 501 ms forces a scan, so a step without an event below means that the list was
  // compared and found equal, not that nobody looked.
  cycle(501ms);
  auto sent = sink->payloads("pads");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0], write_pad_list(list()));
  cycle(501ms);
  EXPECT_EQ(sink->payloads("pads").size(), 1U);

  // The plain pad starts at 80 percent. The battery is part of the list, so one percent less is a
  // change that sends the whole list again.
  sdl.set_power(id, 1, 79);
  cycle(501ms);
  sent = sink->payloads("pads");
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_NE(sent[1].find(R"("battery":79)"), std::string::npos);

  sdl.disconnect(id);
  cycle(501ms);
  sent = sink->payloads("pads");
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[2], "[]");
}

TEST_F(LoopTest, SuspendReleasesEverythingOnceAndResumeReportsAgain) {
  start();
  std::uint32_t id = sdl.connect(plain_pad());
  cycle();
  // take() returns the recorded events and empties the record, so the check after the suspension
  // sees just what the suspension caused.
  ASSERT_EQ(sink->take().size(), 1U);

  suspend(true);
  EXPECT_FALSE(loop->initialised());
  EXPECT_FALSE(sdl.initialised());
  EXPECT_EQ(sdl.open_handles(), 0);
  EXPECT_EQ(sink->take(), (std::vector<RecordingSink::Event>{{"pads", "[]"}}));
  // A second release finds nothing to do: SDL_Quit stays at one call, and no second "[]" reaches
  // the sink, as the last check of this block shows.
  suspend(true);
  EXPECT_EQ(sdl.calls("SDL_Quit"), 1);

  // Requests during a suspension get their default answers without touching SDL. The id still
  // belongs to the connected pad, so the refusals come from the suspension and not from an unknown
  // id.
  int calls_before = sdl.calls("SDL_GetGamepadButton") + sdl.calls("SDL_RumbleGamepad");
  EXPECT_TRUE(list().empty());
  EXPECT_FALSE(read_state(id).has_value());
  EXPECT_FALSE(rumble(id, 1, 1, 100));
  EXPECT_EQ(sdl.calls("SDL_GetGamepadButton") + sdl.calls("SDL_RumbleGamepad"), calls_before);
  EXPECT_TRUE(sink->events().empty());

  suspend(false);
  EXPECT_TRUE(loop->initialised());
  EXPECT_EQ(sdl.calls("SDL_Init"), 2);
  // Just 10 ms of test time lie between the first scan and this cycle, so the resume must have
  // cleared the time of the last scan. The pad is sent again because the pages were last told
  // "[]".
  cycle();  // rescans at once and sends the same pad again
  ASSERT_EQ(sink->payloads("pads").size(), 1U);
  EXPECT_EQ(list().size(), 1U);
}

TEST_F(LoopTest, ResumeWhileRunningChangesNothing) {
  start();
  cycle();
  suspend(false);
  // The step stays below the scan interval on purpose. A resume that restarted SDL or cleared the
  // scan time would show here as a second SDL_Init or a second scan.
  cycle(100ms);
  EXPECT_EQ(sdl.calls("SDL_Init"), 1);
  EXPECT_EQ(sdl.calls("SDL_GetGamepads"), 1);
}

TEST_F(LoopTest, AFailedStartIsRetriedOnlyByResume) {
  // Has to be set before start(), since constructing the loop already makes the first attempt.
  sdl.set_init_result(false);
  start();
  EXPECT_FALSE(loop->initialised());
  EXPECT_TRUE(list().empty());
  suspend(false);
  EXPECT_FALSE(loop->initialised());
  EXPECT_EQ(sdl.calls("SDL_Init"), 2);
  sdl.set_init_result(true);
  suspend(true);  // not started: nothing to release
  EXPECT_EQ(sdl.calls("SDL_Quit"), 0);
  // This is the third attempt after the failed start and the failed resume. With 11 hints set per
  // attempt, failed ones included, the count below comes to 3 × 11 = 33.
  suspend(false);
  EXPECT_TRUE(loop->initialised());
  // The hints are set again before every start.
  EXPECT_EQ(sdl.calls("SDL_SetHint"), 33);
}

TEST(RumbleStrength, ClampsScalesAndTruncates) {
  struct Case {
    float strength;
    std::uint16_t expected;
  };
  // The strength is limited to 0..1, multiplied by 65535 and cut off: 0.5 gives 32767.5 and so
  // 32767, 0.25 gives 16383.75 and so 16383. Not-a-number has to become 0 before the conversion,
  // because converting it to an integer is undefined.
  const Case cases[] = {
      {0.5f, 32767},
      {1.0f, 65535},
      {1.5f, 65535},
      {0.25f, 16383},
      {0.0f, 0},
      {-0.2f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 65535},
      {-std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    EXPECT_EQ(rumble_strength(c.strength), c.expected);
  }
}

TEST_F(LoopTest, AnswersStateAndRumbleForTheRequestedPad) {
  start();
  std::uint32_t id = sdl.connect(plain_pad());
  cycle();
  // No cycle follows, so the pressed button can reach the answer only if the state is read from
  // SDL when the request is served.
  sdl.set_button(id, 3, true);
  auto state = read_state(id);
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->buttons[3]);
  EXPECT_FALSE(read_state(id + 1).has_value());

  EXPECT_TRUE(rumble(id, 0.5f, 1.5f, 2000));
  EXPECT_TRUE(rumble(id, -0.2f, std::numeric_limits<float>::quiet_NaN(), 7));
  EXPECT_FALSE(rumble(id + 1, 1, 1, 100));
  sdl.set_rumble_result(false);
  EXPECT_FALSE(rumble(id, 1, 1, 100));
  auto calls = sdl.rumbles();
  // Three of the four requests reached SDL: the two that succeeded and the one SDL refused. The
  // request for id + 1 was turned down before any call.
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[0].low, 32767);
  EXPECT_EQ(calls[0].high, 65535);
  EXPECT_EQ(calls[0].ms, 2000U);
  EXPECT_EQ(calls[1].low, 0);
  EXPECT_EQ(calls[1].high, 0);
  EXPECT_EQ(calls[1].ms, 7U);
}

TEST_F(LoopTest, StickCountsFromStrictlyBeyondSixTenths) {
  struct Case {
    int axis;
    std::int16_t value;
    const char* pressed;  // null: nothing
  };
  // 0.6 × 32767 is 19660.2, so 19661 counts and 19660 does not, on both sides. Negative values
  // mean up on axis 1 and left on axis 0. -32768 is there because its negation does not fit a
  // std::int16_t.
  const Case cases[] = {
      {1, -19661, "up"},   {1, -19660, nullptr}, {1, 19661, "down"},
      {1, 19660, nullptr}, {0, -19661, "left"},  {0, -19660, nullptr},
      {0, 19661, "right"}, {0, 19660, nullptr},  {1, -32768, "up"},
  };
  focus->set_focused(true);
  start();
  std::uint32_t id = sdl.connect(plain_pad());
  cycle();
  sink->take();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "axis " << c.axis << " at " << c.value);
    sdl.set_axis(id, c.axis, c.value);
    cycle();
    std::vector<std::string> expected;
    if (c.pressed != nullptr) expected.push_back(nav(c.pressed, true));
    EXPECT_EQ(sink->payloads("pad-nav"), expected);
    // Centres the stick and discards the release event. Without this the direction would still be
    // held in the next case, and its release would mix with that case's expected events.
    sdl.set_axis(id, c.axis, 0);
    cycle();
    sink->take();
  }
}

TEST_F(LoopTest, ReadsTheStickOnlyWhileTheDpadButtonIsUp) {
  focus->set_focused(true);
  start();
  std::uint32_t id = sdl.connect(plain_pad());
  cycle();
  // Buttons 11 to 14 are the four directions of the d-pad. While a direction is held there, the
  // stick cannot change the result, so with all four down the next cycle must not read an axis at
  // all.
  for (int button = 11; button <= 14; ++button) sdl.set_button(id, button, true);
  int axis_reads = sdl.calls("SDL_GetGamepadAxis");
  cycle();
  EXPECT_EQ(sdl.calls("SDL_GetGamepadAxis"), axis_reads);
}

TEST_F(LoopTest, ReportsChangedInputsInFixedOrder) {
  focus->set_focused(true);
  start();
  std::uint32_t id = sdl.connect(plain_pad());
  cycle();
  sink->take();
  // Pressed in a scrambled order within one cycle; the events still follow the fixed input order,
  // so 12 (down) comes before 13 (left) and 6 (start) comes last. The same holds for the releases
  // of 6 and 0 below.
  for (int button : {6, 9, 0, 13, 12, 1, 10}) sdl.set_button(id, button, true);
  cycle();
  EXPECT_EQ(sink->payloads("pad-nav"),
            (std::vector<std::string>{nav("down", true), nav("left", true), nav("a", true),
                                      nav("b", true), nav("lb", true), nav("rb", true),
                                      nav("start", true)}));
  sink->take();
  cycle();
  EXPECT_TRUE(sink->events().empty());  // no repetition while held
  for (int button : {6, 0}) sdl.set_button(id, button, false);
  cycle();
  EXPECT_EQ(sink->payloads("pad-nav"),
            (std::vector<std::string>{nav("a", false), nav("start", false)}));
}

TEST_F(LoopTest, SwapsConfirmAndBackOnNintendoLayout) {
  focus->set_focused(true);
  start();
  LrkDoublePad desc = plain_pad();
  desc.vendor = 0x057E;
  desc.product = 0x2009;
  desc.type = 7;
  std::uint32_t id = sdl.connect(desc);
  cycle();
  sink->take();
  // On the plain pad button 0 reports "a". Here the east button does, and south reports "b". East
  // stays held during the second step, so that step sends "b" alone.
  sdl.set_button(id, 1, true);  // east
  cycle();
  EXPECT_EQ(sink->payloads("pad-nav"), std::vector<std::string>{nav("a", true)});
  sink->take();
  sdl.set_button(id, 0, true);  // south
  cycle();
  EXPECT_EQ(sink->payloads("pad-nav"), std::vector<std::string>{nav("b", true)});
}

TEST_F(LoopTest, CombinesInputsOverAllPads) {
  focus->set_focused(true);
  start();
  std::uint32_t first = sdl.connect(plain_pad());
  std::uint32_t second = sdl.connect(plain_pad());
  cycle();
  sink->take();
  sdl.set_button(first, 0, true);
  cycle();
  sdl.set_button(second, 0, true);
  cycle();
  sdl.set_button(first, 0, false);
  cycle();
  // Three cycles gave one event. An input is down while at least one pad holds it, so neither the
  // second press nor the first release changes the combined state. The release goes out when the
  // last pad lets go.
  EXPECT_EQ(sink->payloads("pad-nav"), std::vector<std::string>{nav("a", true)});
  sdl.set_button(second, 0, false);
  cycle();
  EXPECT_EQ(sink->payloads("pad-nav"), (std::vector<std::string>{nav("a", true), nav("a", false)}));
}

TEST_F(LoopTest, ReportsPressesOnlyWhileFocusedAndReleasesAlways) {
  start();
  std::uint32_t id = sdl.connect(plain_pad());
  cycle();
  sink->take();

  // An unfocused press is withheld from the sink but still recorded as the input's state. That is
  // why the release below is sent although no press went out before it; a receiver has to accept
  // such a lone release.
  sdl.set_button(id, 0, true);
  cycle();
  EXPECT_TRUE(sink->events().empty());
  sdl.set_button(id, 0, false);
  cycle();
  EXPECT_EQ(sink->payloads("pad-nav"), std::vector<std::string>{nav("a", false)});
  sink->take();

  // Held while the window gains the focus: no press until it is pressed again.
  sdl.set_button(id, 9, true);
  cycle();
  focus->set_focused(true);
  // The focus changed but the input did not, and events come from input changes. The button
  // therefore has to go up and down again before a press is sent.
  cycle();
  EXPECT_TRUE(sink->events().empty());
  sdl.set_button(id, 9, false);
  cycle();
  sdl.set_button(id, 9, true);
  cycle();
  EXPECT_EQ(sink->payloads("pad-nav"),
            (std::vector<std::string>{nav("lb", false), nav("lb", true)}));
}

TEST_F(LoopTest, KeepsTheNavigationStateAcrossSuspend) {
  focus->set_focused(true);
  start();
  std::uint32_t id = sdl.connect(plain_pad());
  cycle();
  sdl.set_button(id, 0, true);
  cycle();
  suspend(true);
  sink->take();
  // Let go while SDL is shut down. The loop still remembers "a" as held, so the first cycle after
  // the resume finds the difference and sends the release; a state cleared by the suspension would
  // leave the button stuck for the receiver.
  sdl.set_button(id, 0, false);
  suspend(false);
  cycle();
  EXPECT_EQ(sink->payloads("pad-nav"), std::vector<std::string>{nav("a", false)});
}

TEST_F(LoopTest, EndingClosesThePadsWithoutAnEvent) {
  start();
  sdl.connect(plain_pad());
  cycle();
  sink->take();
  // Destruction closes the pads and shuts SDL down like a suspension, but unlike a suspension it
  // sends no "[]".
  loop.reset();
  EXPECT_EQ(sdl.open_handles(), 0);
  EXPECT_EQ(sdl.calls("SDL_Quit"), 1);
  EXPECT_TRUE(sink->events().empty());
}

}  // namespace
}  // namespace lrk::gamepad
