// Gamepad records against the SDL double: description, list upkeep, live state and JSON forms.
#include "lrk/gamepad/pad.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gamepad_fixture.hpp"

namespace lrk::gamepad {
namespace {

using testing::DoubleFixture;
using testing::plain_pad;

class PadTest : public DoubleFixture {
 protected:
  // SDL has to be started before the first refresh_pads, because a stopped SDL lists no gamepads
  // and the list would stay empty.
  PadTest() : api(take_api()) { EXPECT_TRUE(init_sdl(api)); }

  ~PadTest() override {
    // A Pad does not close its handle when it is destroyed; whoever owns the list has to do it.
    // refresh_pads closes the pads it removes, so just the ones still listed are left here.
    for (const Pad& pad : pads) api.close_gamepad(pad.handle);
    EXPECT_EQ(sdl.misuse(), 0);
  }

  // The ids in list order, so comparisons check the order of the pads as well as which ones are
  // there.
  std::vector<std::uint32_t> ids() const {
    std::vector<std::uint32_t> out;
    for (const Pad& pad : pads) out.push_back(pad.info.id);
    return out;
  }

  SdlApi api;
  std::vector<Pad> pads;
};

TEST_F(PadTest, DescribesEachGamepadByVendorProductAndType) {
  struct Case {
    const char* name;
    std::uint16_t vendor;
    std::uint16_t product;
    int type;
    const char* type_name;
    bool gen2;
    bool nintendo_layout;
  };
  // gen2 needs both the vendor 0x057E and a product from the table; 0x2068 and 0x2072 lie between
  // listed products and must not match. For the Nintendo layout either the vendor is enough, even
  // with type 3, or a type such as 7, 10 or 11 from another vendor. The type name follows the type
  // number alone.
  const Case cases[] = {
      {"nintendo 0x2068 is no second generation", 0x057E, 0x2068, 3, "xboxone", false, true},
      {"nintendo 0x2066", 0x057E, 0x2066, 7, "switch_pro", true, true},
      {"nintendo 0x2067", 0x057E, 0x2067, 8, "joycon_left", true, true},
      {"nintendo 0x2069", 0x057E, 0x2069, 9, "joycon_right", true, true},
      {"nintendo 0x2073", 0x057E, 0x2073, 11, "gamecube", true, true},
      {"nintendo 0x2072 is outside the table", 0x057E, 0x2072, 1, "standard", false, true},
      {"switch pro of another vendor", 0x0F0D, 0x2066, 7, "switch_pro", false, true},
      {"joycon pair of another vendor", 0x0F0D, 0x0001, 10, "joycon_pair", false, true},
      {"gamecube of another vendor", 0x0F0D, 0x0002, 11, "gamecube", false, true},
      {"xbox 360", 0x045E, 0x028E, 2, "xbox360", false, false},
      {"ps3", 0x054C, 0x0268, 4, "ps3", false, false},
      {"ps4", 0x054C, 0x09CC, 5, "ps4", false, false},
      {"ps5", 0x054C, 0x0CE6, 6, "ps5", false, false},
      {"type 0", 0x045E, 1, 0, "unknown", false, false},
      {"type 12", 0x045E, 1, 12, "unknown", false, false},
      {"type -1", 0x045E, 1, -1, "unknown", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LrkDoublePad desc = plain_pad();
    desc.vendor = c.vendor;
    desc.product = c.product;
    desc.type = c.type;
    std::uint32_t id = sdl.connect(desc);
    refresh_pads(api, pads);
    ASSERT_FALSE(pads.empty());
    // Pads of earlier cases stay connected. New ones are added at the end, so back() is the pad of
    // this case.
    const Pad& pad = pads.back();
    EXPECT_EQ(pad.info.id, id);
    EXPECT_EQ(pad.info.type, c.type_name);
    EXPECT_EQ(pad.info.gen2, c.gen2);
    EXPECT_EQ(pad.nintendo_layout, c.nintendo_layout);
  }
}

TEST_F(PadTest, ReadsBatteryAndConnectionByTheirStates) {
  struct Case {
    const char* name;
    int power_state;
    int percent;
    int connection;
    std::optional<std::int32_t> battery;
    std::optional<bool> wired;
  };
  // A percent counts in power states 1 to 4 and if it is not negative; 0 is a real reading and
  // differs from nullopt. Connection 1 is wired and 2 is wireless, while 0, -1 and 3 leave it
  // unknown. The two values are judged separately, so a missing battery does not hide the
  // connection.
  const Case cases[] = {
      {"on battery, wireless", 1, 55, 2, 55, false},
      {"no battery reports no percent", 2, -1, 1, std::nullopt, true},
      {"charging at 100", 3, 100, 1, 100, true},
      {"charged at 0", 4, 0, 2, 0, false},
      {"undetermined power state", 0, 50, 0, std::nullopt, std::nullopt},
      {"power error", -1, 50, -1, std::nullopt, std::nullopt},
      {"negative percent", 1, -5, 3, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LrkDoublePad desc = plain_pad();
    desc.power_state = c.power_state;
    desc.percent = c.percent;
    desc.connection = c.connection;
    sdl.connect(desc);
    refresh_pads(api, pads);
    ASSERT_FALSE(pads.empty());
    EXPECT_EQ(pads.back().info.battery, c.battery);
    EXPECT_EQ(pads.back().info.wired, c.wired);
  }
}

TEST_F(PadTest, ReadsNameGuidAndCapabilities) {
  // SDL may give no name for a gamepad; the record then says "Controller", so it still has
  // something to show.
  LrkDoublePad first = plain_pad(nullptr);
  first.has_gyro = true;
  first.cap_trigger_rumble = true;
  first.cap_player_led = true;
  // 0xFF is not valid in UTF-8, and 0xC3 opens a two-byte character that "(" cannot finish. Each
  // bad byte becomes one U+FFFD, written EF BF BD, and the "(" is kept, so the name stays valid
  // text for the JSON list.
  LrkDoublePad second = plain_pad("Pad \xFF\xC3(");
  second.has_accel = true;
  second.cap_rumble = false;
  second.cap_rgb_led = true;
  sdl.connect(first);
  sdl.connect(second);
  refresh_pads(api, pads);
  ASSERT_EQ(pads.size(), 2U);

  const PadInfo& a = pads[0].info;
  EXPECT_EQ(a.name, "Controller");
  EXPECT_EQ(a.guid, "00112233445566778899aabbccddeeff");
  EXPECT_TRUE(a.has_gyro);
  EXPECT_FALSE(a.has_accel);
  EXPECT_TRUE(a.has_rumble);
  EXPECT_TRUE(a.has_trigger_rumble);
  EXPECT_TRUE(a.has_led);  // from the player LEDs

  const PadInfo& b = pads[1].info;
  EXPECT_EQ(b.name, "Pad \xEF\xBF\xBD\xEF\xBF\xBD(");
  EXPECT_FALSE(b.has_gyro);
  EXPECT_TRUE(b.has_accel);
  EXPECT_FALSE(b.has_rumble);
  EXPECT_FALSE(b.has_trigger_rumble);
  EXPECT_TRUE(b.has_led);  // from the RGB LED
  // The present sensors were switched on, one each.
  EXPECT_EQ(sdl.calls("SDL_SetGamepadSensorEnabled"), 2);
}

TEST_F(PadTest, KeepsOnePadPerIdInTheOrderTheyCame) {
  std::uint32_t first = sdl.connect(plain_pad("first"));
  std::uint32_t second = sdl.connect(plain_pad("second"));
  // The double now lists its ids twice. A repeated id must not open the gamepad again, or a second
  // handle would be left over: two pads, two handles.
  sdl.set_list_twice(true);
  refresh_pads(api, pads);
  EXPECT_EQ(ids(), (std::vector<std::uint32_t>{first, second}));
  EXPECT_EQ(sdl.open_handles(), 2);

  // The first goes; the second moves up, and a returning gamepad (a new id) comes after it.
  sdl.disconnect(first);
  refresh_pads(api, pads);
  EXPECT_EQ(ids(), (std::vector<std::uint32_t>{second}));
  EXPECT_EQ(sdl.open_handles(), 1);
  std::uint32_t back = sdl.connect(plain_pad("first"));
  refresh_pads(api, pads);
  EXPECT_EQ(ids(), (std::vector<std::uint32_t>{second, back}));
  // Three opens for three ids over three scans: a pad that is already in the list keeps its handle
  // and is not opened anew.
  EXPECT_EQ(sdl.calls("SDL_OpenGamepad"), 3);
}

TEST_F(PadTest, RetriesAGamepadThatWouldNotOpen) {
  std::uint32_t id = sdl.connect(plain_pad());
  sdl.set_open_fails(id, true);
  refresh_pads(api, pads);
  // A gamepad that fails to open is left out and not remembered as bad, so the next scan tries it
  // again without a reconnect.
  EXPECT_TRUE(pads.empty());
  sdl.set_open_fails(id, false);
  refresh_pads(api, pads);
  EXPECT_EQ(ids(), std::vector<std::uint32_t>{id});
}

TEST_F(PadTest, RereadsOnlyTheBatteryOfKnownPads) {
  std::uint32_t id = sdl.connect(plain_pad());
  refresh_pads(api, pads);
  ASSERT_EQ(pads.size(), 1U);
  EXPECT_EQ(pads[0].info.battery, 80);
  sdl.set_power(id, 3, 81);
  refresh_pads(api, pads);
  EXPECT_EQ(pads[0].info.battery, 81);
  // One name read over two scans shows that a known pad is not described again. Just the battery
  // is refreshed, which went from 80 to 81.
  EXPECT_EQ(sdl.calls("SDL_GetGamepadName"), 1);
}

TEST_F(PadTest, ClosesEveryPadWhenSdlListsNone) {
  sdl.connect(plain_pad());
  sdl.connect(plain_pad());
  refresh_pads(api, pads);
  ASSERT_EQ(pads.size(), 2U);
  // Shut down, SDL answers null; every pad is closed (closing is allowed without SDL started).
  api.quit();
  // A null list counts as an empty one. Taken as an error that keeps the old pads, it would leave
  // handles open after the shutdown.
  refresh_pads(api, pads);
  EXPECT_TRUE(pads.empty());
  EXPECT_EQ(sdl.open_handles(), 0);
  // The same set of entry points can start SDL again after a shutdown, which a suspended loop
  // depends on when it resumes.
  EXPECT_TRUE(init_sdl(api));
}

TEST_F(PadTest, ReadsButtonsAxesAndPresentSensors) {
  LrkDoublePad desc = plain_pad();
  desc.has_gyro = true;
  std::uint32_t id = sdl.connect(desc);
  refresh_pads(api, pads);
  ASSERT_EQ(pads.size(), 1U);
  // Buttons 0 and 15 and axes 0 and 5 are the two ends of the 16 buttons and 6 axes, so a loop
  // that stops one short would be noticed.
  sdl.set_button(id, 0, true);
  sdl.set_button(id, 15, true);
  sdl.set_axis(id, 0, -32768);
  sdl.set_axis(id, 5, 32767);
  sdl.set_sensor(id, 2, {0.5f, -1.0f, 2.0f});

  PadState state = read_pad_state(api, pads[0]);
  EXPECT_TRUE(state.buttons[0]);
  EXPECT_FALSE(state.buttons[1]);
  EXPECT_TRUE(state.buttons[15]);
  // Axes are divided by 32767 and not limited: 32767 gives exactly 1.0, but -32768 gives about
  // -1.00003. Code that uses the state must accept values slightly below -1.
  EXPECT_EQ(state.axes[0], -32768.0f / 32767.0f);
  EXPECT_LT(state.axes[0], -1.0f);
  EXPECT_EQ(state.axes[5], 1.0f);
  ASSERT_TRUE(state.gyro.has_value());
  EXPECT_EQ(*state.gyro, (std::array<float, 3>{0.5f, -1.0f, 2.0f}));
  // Without an accelerometer SDL is not asked for one.
  EXPECT_FALSE(state.accel.has_value());
  EXPECT_EQ(sdl.calls("SDL_GetGamepadSensorData"), 1);

  // The gyro is present but its reading now fails. The state then has no gyro value, instead of
  // zeros that would look like a pad at rest.
  sdl.set_sensor(id, 2, {0, 0, 0}, false);
  EXPECT_FALSE(read_pad_state(api, pads[0]).gyro.has_value());
}

TEST(PadJson, WritesThePadListWithKeysInOrder) {
  // The values are given by position: id, guid, name, type, gen2, gyro, accel, rumble, trigger
  // rumble, LED, battery, wired. The six flags in a row are all bool, so a swapped field in
  // PadInfo compiles and shows up only in the text below.
  PadInfo wireless{7,           "00112233445566778899aabbccddeeff",
                   "Pad \"A\"", "ps5",
                   false,       true,
                   true,        true,
                   false,       true,
                   55,          false};
  PadInfo unknown{8,     "",    "Controller", "unknown", true,         false,
                  false, false, true,         false,     std::nullopt, std::nullopt};
  EXPECT_EQ(write_pad_list({}), "[]");
  // Keys stay in the text even when a value is unknown: battery and wired become null and are not
  // left out. Quotes inside a name are escaped.
  EXPECT_EQ(write_pad_list(std::vector<PadInfo>{wireless, unknown}),
            R"([{"id":7,"guid":"00112233445566778899aabbccddeeff","name":"Pad \"A\"",)"
            R"("type":"ps5","gen2":false,"has_gyro":true,"has_accel":true,"has_rumble":true,)"
            R"("has_trigger_rumble":false,"has_led":true,"battery":55,"wired":false},)"
            R"({"id":8,"guid":"","name":"Controller","type":"unknown","gen2":true,)"
            R"("has_gyro":false,"has_accel":false,"has_rumble":false,)"
            R"("has_trigger_rumble":true,"has_led":false,"battery":null,"wired":null}])");
}

TEST(PadJson, WritesStateWithShortestFloatsAndNullForNonFinite) {
  PadState state;
  state.buttons[1] = true;
  // Floats are written with the fewest digits that read back as the same float, so 0.1f is 0.1,
  // and whole numbers keep their ".0". JSON has no form for not-a-number or infinity, so these
  // become null without disturbing their neighbours.
  state.axes = {-32768.0f / 32767.0f, 0.5f, 0, 0, 1.0f, std::numeric_limits<float>::quiet_NaN()};
  state.gyro = std::array<float, 3>{0.1f, std::numeric_limits<float>::infinity(), -2.5f};
  EXPECT_EQ(write_pad_state(state),
            R"({"buttons":{"south":false,"east":true,"west":false,"north":false,"back":false,)"
            R"("guide":false,"start":false,"left_stick":false,"right_stick":false,)"
            R"("left_shoulder":false,"right_shoulder":false,"dpad_up":false,"dpad_down":false,)"
            R"("dpad_left":false,"dpad_right":false,"misc1":false},)"
            R"("axes":{"leftx":-1.0000305,"lefty":0.5,"rightx":0.0,"righty":0.0,)"
            R"("left_trigger":1.0,"right_trigger":null},"gyro":[0.1,null,-2.5],"accel":null})");
  // A state that could not be read is the JSON value null, not an object with empty fields.
  EXPECT_EQ(write_pad_state(std::nullopt), "null");
}

TEST(PadJson, EmitsThePadListAndDropsAFailingSink) {
  testing::RecordingSink sink;
  // An empty list is sent as well, since "[]" is how a receiver learns that the last pad has gone.
  emit_pads(sink, std::vector<PadInfo>{});
  EXPECT_EQ(sink.events(), (std::vector<testing::RecordingSink::Event>{{"pads", "[]"}}));

  struct ThrowingSink : EventSink {
    void emit(std::string_view, std::string) override { throw std::runtime_error("window gone"); }
  } throwing;
  // A throwing sink costs just this one event. The exception stops inside emit_pads, so the caller
  // needs no handler of its own.
  EXPECT_NO_THROW(emit_pads(throwing, std::vector<PadInfo>{}));
}

}  // namespace
}  // namespace lrk::gamepad
