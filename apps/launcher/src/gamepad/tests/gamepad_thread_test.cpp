// The controller thread from candidate search to the end of its loop, against copies of the
// SDL double, and the requests other threads send it.
#include "lrk/gamepad/gamepad_thread.hpp"

#include <gtest/gtest.h>

#include "gamepad_fixture.hpp"
#include "lrk/gamepad/requests.hpp"

namespace lrk::gamepad {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::eventually;
using testing::install_double;
using testing::plain_pad;
using testing::RecordingSink;
using testing::SdlDouble;

const std::string sdl_name(names::sdl3_library);
const std::string usb_name(names::libusb_library);
// Generous bounds for answers the controller thread does give, so that a loaded machine never
// turns an answer into a time-out.
constexpr std::chrono::milliseconds answer_wait = 8s;

// Looks for a library the process already holds and does not load one: the tests count on false
// for a copy that exists on disk but was passed over.
bool is_loaded(const fs::path& path) { return os::DynamicLibrary::find_loaded(path).has_value(); }

TEST(SdlCandidates, ListsEngineFoldersFirstAndTheProgramFolderLast) {
  // With an engine folder the order is deps/bin, deps/lib, program folder; without one the program
  // folder is the single candidate. A program folder of "." must keep its "./", since a bare name
  // would be looked up differently, as the next test shows.
  EXPECT_EQ(sdl_candidates(fs::path("/opt/engine"), "/opt/app"),
            (std::vector<fs::path>{"/opt/engine/deps/bin/" + sdl_name,
                                   "/opt/engine/deps/lib/" + sdl_name, "/opt/app/" + sdl_name}));
  EXPECT_EQ(sdl_candidates(std::nullopt, "/opt/app"),
            std::vector<fs::path>{"/opt/app/" + sdl_name});
  EXPECT_EQ(sdl_candidates(std::nullopt, "."), std::vector<fs::path>{"./" + sdl_name});
}

// A library planted in the current folder is never picked up by a bare name; a path that names
// the folder loads it.
TEST(DynamicLibrary, ABareNameIsNeverLookedForInTheCurrentFolder) {
  lrk::testing::TempDir dir;
  // An invented name, so that no installed library can answer to it and make the bare open succeed
  // by the system's own search.
  const std::string name = "lrk-planted" + std::string(names::sdl3_library);
  install_double(dir / name);
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  auto bare = os::DynamicLibrary::open(name);
  auto named = os::DynamicLibrary::open(fs::path(".") / name);
  // The current folder belongs to the whole process. It is restored before the first check,
  // because a failing ASSERT returns at once and would leave later tests inside the temporary
  // folder.
  fs::current_path(previous);
  EXPECT_FALSE(bare.has_value());
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_TRUE(named->symbol<sdl::InitFn>("SDL_Init").has_value());
}

class LibusbTest : public ::testing::Test {
 protected:
  // These are paths of SDL files. load_libusb takes the folders from them and looks there for its
  // own library name, in the same order.
  std::vector<fs::path> candidates() const { return sdl_candidates(dir / "engine", dir / "app"); }
  fs::path bin() const { return dir / "engine/deps/bin" / usb_name; }
  fs::path lib() const { return dir / "engine/deps/lib" / usb_name; }
  fs::path app() const { return dir / "app" / usb_name; }

  lrk::testing::TempDir dir;
};

TEST_F(LibusbTest, LoadsOnlyTheFirstFolderThatHoldsIt) {
  install_double(bin());
  install_double(app());
  // The first folder with the file ends the search, so the copy in the program folder stays
  // unloaded.
  auto loaded = load_libusb(candidates());
  EXPECT_EQ(loaded.size(), 1U);
  EXPECT_TRUE(is_loaded(bin()));
  EXPECT_FALSE(is_loaded(app()));
  // The returned handles are what keeps the library in the process; dropping them unloads it.
  // Whoever calls load_libusb must hold on to them for as long as the library is needed.
  loaded.clear();
  EXPECT_FALSE(is_loaded(bin()));
}

TEST_F(LibusbTest, AFailedLoadEndsTheSearch) {
  // The file exists but cannot be loaded. The search ends here with an empty result instead of
  // going on to the good copy in the program folder.
  lrk::testing::write_file(bin(), "not a library");
  install_double(app());
  EXPECT_TRUE(load_libusb(candidates()).empty());
  EXPECT_FALSE(is_loaded(app()));
}

TEST_F(LibusbTest, AFolderOfThatNameDoesNotCount) {
  // A directory carrying the library's name is not taken for the library, so the search moves on
  // to deps/lib. Compare the unloadable file above, which does end the search.
  fs::create_directories(bin());
  install_double(lib());
  auto loaded = load_libusb(candidates());
  EXPECT_EQ(loaded.size(), 1U);
  EXPECT_TRUE(is_loaded(lib()));
}

TEST_F(LibusbTest, NothingFoundLoadsNothing) { EXPECT_TRUE(load_libusb(candidates()).empty()); }

// A controller thread started over a temporary engine and program folder.
class ThreadTest : public ::testing::Test {
 protected:
  // Dropping the sender tells the thread to end, and the wait makes sure it has let go of the sink
  // and the focus before the fixture's members and the temporary folder go. A test that already
  // reset the sender loses nothing by the second reset.
  ~ThreadTest() override {
    requests.reset();
    EXPECT_TRUE(thread_ended());
  }

  fs::path engine_sdl(const char* folder) const { return dir / "engine/deps" / folder / sdl_name; }
  fs::path app_sdl() const { return dir / "app" / sdl_name; }

  // Empty requests mean either that the thread found no usable SDL or that no reply came within
  // the wait.
  bool start(std::chrono::milliseconds wait = gamepad_start_wait) {
    requests = start_gamepad_thread(sdl_candidates(dir / "engine", dir / "app"), sink, focus, wait);
    return requests.has_value();
  }

  // The thread gives its sink and focus back as its loop ends.
  bool thread_ended() {
    // A count of 1 leaves just the fixture's own pointer. The thread drops its copies on its own
    // time, so the counts are polled.
    return eventually([&] { return sink.use_count() == 1 && focus.use_count() == 1; });
  }

  lrk::testing::TempDir dir;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<FocusSource> focus = std::make_shared<FocusSource>();
  std::optional<RequestSender> requests;
};

TEST_F(ThreadTest, UsesTheEngineCopyAndNeverLoadsTheOthers) {
  install_double(engine_sdl("bin"));
  install_double(app_sdl());
  ASSERT_TRUE(start());
  // A successful start means that the search is over, so both checks can be made at once without
  // polling.
  EXPECT_TRUE(is_loaded(engine_sdl("bin")));
  EXPECT_FALSE(is_loaded(app_sdl()));
  requests.reset();
  ASSERT_TRUE(thread_ended());
  // The library may be unloaded a little after the sink and focus are given back, so this is
  // polled separately.
  EXPECT_TRUE(eventually([&] { return !is_loaded(engine_sdl("bin")); }));
}

TEST_F(ThreadTest, PassesOverACopyThatLacksAnEntryPoint) {
  // This copy loads but lacks an entry point. It must be dropped and the next candidate tried, and
  // by the time start() returns it is already unloaded.
  install_double(engine_sdl("bin"), /*partial=*/true);
  install_double(engine_sdl("lib"));
  ASSERT_TRUE(start());
  EXPECT_FALSE(is_loaded(engine_sdl("bin")));
  EXPECT_TRUE(is_loaded(engine_sdl("lib")));
}

TEST_F(ThreadTest, RepliesFalseWithoutSdlAndUnloadsLibusb) {
  // libusb is present while SDL is not, so the thread has something to let go of when it gives up.
  install_double(dir / "app" / usb_name);
  EXPECT_FALSE(start());
  ASSERT_TRUE(thread_ended());
  EXPECT_TRUE(eventually([&] { return !is_loaded(dir / "app" / usb_name); }));
}

TEST_F(ThreadTest, EndsAfterALateReplyOnceTheSenderIsGone) {
  install_double(app_sdl());
  install_double(dir / "app" / usb_name);
  // The starter stops waiting before the thread can have loaded anything.
  (void)start(0ms);
  // The requests may already be empty after the zero wait; the reset covers both outcomes. Waiting
  // for the thread's end before looking at the libraries keeps "not loaded yet" from passing for
  // "unloaded again".
  requests.reset();
  ASSERT_TRUE(thread_ended());
  EXPECT_TRUE(
      eventually([&] { return !is_loaded(app_sdl()) && !is_loaded(dir / "app" / usb_name); }));
}

TEST_F(ThreadTest, ReportsGamepadsAsTheyComeAndGo) {
  install_double(app_sdl());
  ASSERT_TRUE(start());
  // Attached to the same file as the thread's copy, so pads connected here appear in the running
  // loop. It still answers after the thread has ended, which the closing checks need.
  SdlDouble sdl(app_sdl());
  std::uint32_t id = sdl.connect(plain_pad());
  ASSERT_TRUE(sink->wait_for([](const auto& events) { return !events.empty(); }));
  auto pads = gamepad_list(*requests, answer_wait);
  ASSERT_EQ(pads.size(), 1U);
  EXPECT_EQ(pads[0].id, id);
  EXPECT_EQ(sink->payloads("pads"), std::vector<std::string>{write_pad_list(pads)});

  // Navigation: a press reaches the pages while the window has the focus.
  focus->set_focused(true);
  // The focus has to be set before the press. A press noticed without focus is dropped and is not
  // sent later, and the wait below would then run out.
  sdl.set_button(id, 6, true);
  EXPECT_TRUE(sink->wait_for([](const auto& events) {
    return !events.empty() && events.back().payload == R"({"button":"start","down":true})";
  }));

  sdl.disconnect(id);
  ASSERT_TRUE(sink->wait_for(
      [](const auto& events) { return !events.empty() && events.back().payload == "[]"; }));
  EXPECT_EQ(sink->payloads("pads"), (std::vector<std::string>{write_pad_list(pads), "[]"}));
  requests.reset();
  ASSERT_TRUE(thread_ended());
  // Read after the thread has ended, so the handle and shutdown counts are final.
  EXPECT_EQ(sdl.open_handles(), 0);
  EXPECT_EQ(sdl.calls("SDL_Quit"), 1);
  EXPECT_EQ(sdl.misuse(), 0);
}

TEST_F(ThreadTest, ServesRequestsAndSuspension) {
  install_double(app_sdl());
  ASSERT_TRUE(start());
  SdlDouble sdl(app_sdl());
  std::uint32_t id = sdl.connect(plain_pad());
  ASSERT_TRUE(sink->wait_for([](const auto& events) { return !events.empty(); }));

  ASSERT_TRUE(gamepad_state(*requests, id, answer_wait).has_value());
  // An unknown pad and a time-out both come back as nullopt. The elapsed time tells them apart: an
  // answer in less than 4 of the allowed 8 seconds was a real one.
  auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(gamepad_state(*requests, id + 1, answer_wait).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, answer_wait / 2);  // answered, not timed out
  EXPECT_TRUE(gamepad_rumble(*requests, id, 0.5f, 1.0f, 250, answer_wait));
  ASSERT_EQ(sdl.rumbles().size(), 1U);
  EXPECT_EQ(sdl.rumbles()[0].low, 32767);

  // Empties the record so that the next wait cannot be satisfied by the earlier pad list.
  sink->take();
  gamepad_suspend(*requests, true);
  // Suspending has no reply, so the "[]" event is the signal that it took effect. The SDL check
  // below follows without polling and so relies on the shutdown coming before the event.
  ASSERT_TRUE(sink->wait_for([](const auto& events) { return !events.empty(); }));
  EXPECT_EQ(sink->take(), (std::vector<RecordingSink::Event>{{"pads", "[]"}}));
  EXPECT_FALSE(sdl.initialised());
  EXPECT_TRUE(gamepad_list(*requests, answer_wait).empty());
  EXPECT_FALSE(gamepad_rumble(*requests, id, 1, 1, 100, answer_wait));
  // Still the one rumble from before: the request made during the suspension was refused without
  // reaching SDL.
  EXPECT_EQ(sdl.rumbles().size(), 1U);

  gamepad_suspend(*requests, false);
  ASSERT_TRUE(sink->wait_for([](const auto& events) { return !events.empty(); }));
  EXPECT_EQ(sink->payloads("pads").size(), 1U);
  EXPECT_EQ(gamepad_list(*requests, answer_wait).size(), 1U);
}

TEST(GamepadRequests, AnswerDefaultsAtOnceWhenTheThreadHasEnded) {
  auto [sender, receiver] = make_channel<GamepadRequest>();
  { auto gone = std::move(receiver); }
  // The receiver was destroyed at the end of the block above, so sending fails. The time limit
  // covers all four calls together and shows that they return their defaults without sitting out
  // their waits.
  auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(gamepad_list(sender).empty());
  EXPECT_FALSE(gamepad_state(sender, 1).has_value());
  EXPECT_FALSE(gamepad_rumble(sender, 1, 1, 1, 100));
  gamepad_suspend(sender, true);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 900ms);
}

TEST(GamepadRequests, TimeOutAndLeaveTheRequestQueued) {
  auto [sender, receiver] = make_channel<GamepadRequest>();
  auto asked = std::chrono::steady_clock::now();
  // The receiver is alive but nobody serves it, so the caller gets false once the 50 ms are over.
  // The request itself stays in the channel, and the list request below queues behind it.
  EXPECT_FALSE(gamepad_rumble(sender, 4, 0.25f, 0.75f, 300, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 50ms);
  EXPECT_TRUE(gamepad_list(sender, 10ms).empty());

  // The late rumble is still there for the controller thread, unchanged; its answer is lost.
  auto late = receiver.recv_until(std::chrono::steady_clock::now());
  ASSERT_TRUE(late.has_value());
  auto* rumble = std::get_if<GamepadRequest::Rumble>(&late->value);
  ASSERT_NE(rumble, nullptr);
  EXPECT_EQ(rumble->id, 4U);
  // The strengths travel as given; they are scaled to SDL's range when the loop serves the
  // request.
  EXPECT_EQ(rumble->low, 0.25f);
  EXPECT_EQ(rumble->high, 0.75f);
  EXPECT_EQ(rumble->ms, 300U);
  // The caller gave up and its receiving end is gone, so the send reports a failure. The serving
  // side has to take that as an ordinary outcome.
  EXPECT_FALSE(rumble->reply.send(true).has_value());
  // Requests come out in the order they were sent, so the list request is next. Both are already
  // queued, hence the deadline of "now".
  EXPECT_TRUE(std::holds_alternative<GamepadRequest::List>(
      receiver.recv_until(std::chrono::steady_clock::now())->value));
}

}  // namespace
}  // namespace lrk::gamepad
