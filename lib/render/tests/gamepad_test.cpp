/*
 * Checks the gamepad layer against virtual pads driven through SDL. Two pure functions are
 * covered: the dead-zone curve and the activity rule that decides whether a pad claims a player.
 * snapshot_pad is checked reading one opened controller. PadSource is checked merging every pad
 * into one snapshot with press edges, splitting pads between two players, timing rumbles on a fake
 * clock, and running without the library. Tests that read a controller directly call
 * SDL_GameControllerUpdate themselves, while poll and poll_pair pick up new pad input with no such
 * call.
 */
#include "render/gamepad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/tests/virtual_pad.h"

namespace gamepad_test {

using namespace std::chrono_literals;
using pad_test::FakeClock;
using pad_test::PadTest;
using pad_test::VirtualPad;
using render_gpu::gamepad::dead_zone;
using render_gpu::gamepad::PadSnapshot;
using render_gpu::gamepad::PadSource;
using render_gpu::gamepad::shows_activity;
using render_gpu::gamepad::snapshot_pad;

// SDL's axis steps are 1/32767, so values read back through a pad are
// within a few of those of what was set.
constexpr double kAxisStep = 1.0 / 32767.0;

// The in-range cases fit a linear rescale of 0.12..1 onto 0..1. For example, 0.34 gives (0.34 -
// 0.12) / 0.88 = 0.25, and 0.56 gives 0.44 / 0.88 = 0.5. Values past ±1 clamp to ±1, and NaN reads
// as 0.
TEST(DeadZone, SquareDeadZoneRescalesTheRest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double in, out;
  } cases[] = {
      {0.0, 0.0},   {0.12, 0.0}, {-0.12, 0.0}, {0.56, 0.5},  {-0.56, -0.5}, {1.0, 1.0},
      {-1.0, -1.0}, {1.5, 1.0},  {-2.0, -1.0}, {0.34, 0.25}, {nan, 0.0},
  };
  // The streamed input names the failing case, since EXPECT_DOUBLE_EQ alone would not show which
  // row broke.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(dead_zone(c.in), c.out) << "stick value " << c.in;
  }
}

// Any nonzero stick value counts, even -0.01, because snapshot sticks have already passed the dead
// zone. A trigger must exceed 0.2 to count. Start, circle and triangle never claim a pad, even
// with their edge flags set.
TEST(ShowsActivity, OnlyDrivingInputsClaimAPad) {
  const struct {
    const char* what;
    void (*set)(PadSnapshot&);
    bool active;
  } cases[] = {
      {"nothing", [](PadSnapshot&) {}, false},
      {"left x", [](PadSnapshot& s) { s.left_x = -0.01; }, true},
      {"left y", [](PadSnapshot& s) { s.left_y = 0.2; }, true},
      {"right x", [](PadSnapshot& s) { s.right_x = 0.5; }, true},
      {"right y", [](PadSnapshot& s) { s.right_y = -1.0; }, true},
      {"right trigger at 0.2", [](PadSnapshot& s) { s.right_trigger = 0.2; }, false},
      {"right trigger at 0.21", [](PadSnapshot& s) { s.right_trigger = 0.21; }, true},
      {"left trigger at 0.2", [](PadSnapshot& s) { s.left_trigger = 0.2; }, false},
      {"left trigger at 0.21", [](PadSnapshot& s) { s.left_trigger = 0.21; }, true},
      {"cross", [](PadSnapshot& s) { s.cross = true; }, true},
      {"square", [](PadSnapshot& s) { s.square = true; }, true},
      {"dpad up", [](PadSnapshot& s) { s.dpad_up = true; }, true},
      {"dpad down", [](PadSnapshot& s) { s.dpad_down = true; }, true},
      {"dpad left", [](PadSnapshot& s) { s.dpad_left = true; }, true},
      {"dpad right", [](PadSnapshot& s) { s.dpad_right = true; }, true},
      {"left shoulder", [](PadSnapshot& s) { s.left_shoulder = true; }, true},
      {"right shoulder", [](PadSnapshot& s) { s.right_shoulder = true; }, true},
      {"start", [](PadSnapshot& s) { s.start = s.start_edge = true; }, false},
      {"circle", [](PadSnapshot& s) { s.circle = s.circle_edge = true; }, false},
      {"triangle", [](PadSnapshot& s) { s.triangle = s.triangle_edge = true; }, false},
  };
  for (const auto& c : cases) {
    // connected is set so that the one field each case changes is the only difference from an
    // idle, present pad.
    PadSnapshot s;
    s.connected = true;
    c.set(s);
    EXPECT_EQ(shows_activity(s), c.active) << c.what;
  }
}

// Opens a pad the way the game does, for reading one snapshot of it.
struct OpenController {
  // Matches the pad's instance id against each device index and opens that index as a game
  // controller. If no index matches, controller stays null, which the tests assert against before
  // using it.
  explicit OpenController(const VirtualPad& pad) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == pad.id()) controller = SDL_GameControllerOpen(i);
    }
  }
  // Closes only what was opened, so a failed match destructs without an SDL call.
  ~OpenController() {
    if (controller != nullptr) SDL_GameControllerClose(controller);
  }
  SDL_GameController* controller = nullptr;
};

using SnapshotPad = PadTest;

TEST_F(SnapshotPad, SticksGoThroughTheDeadZoneWithYUp) {
  VirtualPad pad;
  OpenController open(pad);
  ASSERT_NE(open.controller, nullptr);
  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTX, 0.56);
  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTY, 0.56);  // pushed down
  pad.set_stick(SDL_CONTROLLER_AXIS_RIGHTX, -1.0);
  pad.set_stick(SDL_CONTROLLER_AXIS_RIGHTY, -0.1);  // up, inside the dead zone
  // Refreshes the opened controller's state so that snapshot_pad sees the values just set.
  SDL_GameControllerUpdate();
  const PadSnapshot s = snapshot_pad(open.controller);
  // Two axis steps of slack cover the quantisation of 0.56 into SDL's integer range and back.
  EXPECT_NEAR(s.left_x, 0.5, 2 * kAxisStep);
  EXPECT_NEAR(s.left_y, -0.5, 2 * kAxisStep);
  // Full deflection clamps to exactly -1, so exact equality holds here.
  EXPECT_EQ(s.right_x, -1.0);
  EXPECT_EQ(s.right_y, 0.0);
  EXPECT_TRUE(s.connected);

  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTY, -1.0);  // full up
  SDL_GameControllerUpdate();
  // -1.0 is full up in SDL's terms and reads back as exactly +1.
  EXPECT_EQ(snapshot_pad(open.controller).left_y, 1.0);
}

TEST_F(SnapshotPad, TriggersScaleToZeroToOne) {
  VirtualPad pad;
  OpenController open(pad);
  ASSERT_NE(open.controller, nullptr);
  // The left and right triggers get complementary pulls, so each pass checks both ends of 0..1 at
  // once. The bounds checks catch any overshoot past the range.
  for (const double pull : {0.0, 0.25, 0.5, 0.9, 1.0}) {
    pad.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, pull);
    pad.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1.0 - pull);
    SDL_GameControllerUpdate();
    const PadSnapshot s = snapshot_pad(open.controller);
    EXPECT_NEAR(s.left_trigger, pull, 2 * kAxisStep);
    EXPECT_NEAR(s.right_trigger, 1.0 - pull, 2 * kAxisStep);
    EXPECT_GE(s.left_trigger, 0.0);
    EXPECT_LE(s.right_trigger, 1.0);
  }
}

// Each entry maps an SDL button to the snapshot flag it should set, through a pointer to member.
TEST_F(SnapshotPad, EachButtonLandsInItsOwnFlagWithNoEdges) {
  const struct {
    SDL_GameControllerButton button;
    bool PadSnapshot::*flag;
  } buttons[] = {
      {SDL_CONTROLLER_BUTTON_A, &PadSnapshot::cross},
      {SDL_CONTROLLER_BUTTON_X, &PadSnapshot::square},
      {SDL_CONTROLLER_BUTTON_B, &PadSnapshot::circle},
      {SDL_CONTROLLER_BUTTON_Y, &PadSnapshot::triangle},
      {SDL_CONTROLLER_BUTTON_START, &PadSnapshot::start},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, &PadSnapshot::dpad_up},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, &PadSnapshot::dpad_down},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, &PadSnapshot::dpad_left},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, &PadSnapshot::dpad_right},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, &PadSnapshot::left_shoulder},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, &PadSnapshot::right_shoulder},
  };
  VirtualPad pad;
  OpenController open(pad);
  ASSERT_NE(open.controller, nullptr);
  for (const auto& b : buttons) {
    pad.set_button(b.button, true);
    SDL_GameControllerUpdate();
    PadSnapshot expected;
    // Only the one flag and connected are set, leaving every edge flag false. snapshot_pad alone
    // therefore never reports a press edge.
    expected.*b.flag = true;
    expected.connected = true;
    EXPECT_EQ(snapshot_pad(open.controller), expected) << "SDL button " << b.button;
    // Released before the next entry so that exactly one button is down per check.
    pad.set_button(b.button, false);
  }
  // Buttons the game has no use for read as nothing.
  pad.set_button(SDL_CONTROLLER_BUTTON_BACK, true);
  // Back and left-stick press have no snapshot flag, so with only these held the snapshot equals
  // the idle one.
  pad.set_button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
  SDL_GameControllerUpdate();
  PadSnapshot idle;
  idle.connected = true;
  EXPECT_EQ(snapshot_pad(open.controller), idle);
}

// The buttons that report press edges in the merged poll.
const struct EdgeButton {
  // held is the flag for the button being down, and edge the flag for the poll on which it went
  // down. Circle and triangle are listed for poll, though poll_pair(true) gives them no edges.
  SDL_GameControllerButton button;
  bool PadSnapshot::*held;
  bool PadSnapshot::*edge;
} kEdgeButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, &PadSnapshot::cross, &PadSnapshot::cross_edge},
    {SDL_CONTROLLER_BUTTON_X, &PadSnapshot::square, &PadSnapshot::square_edge},
    {SDL_CONTROLLER_BUTTON_START, &PadSnapshot::start, &PadSnapshot::start_edge},
    {SDL_CONTROLLER_BUTTON_B, &PadSnapshot::circle, &PadSnapshot::circle_edge},
    {SDL_CONTROLLER_BUTTON_Y, &PadSnapshot::triangle, &PadSnapshot::triangle_edge},
};

using Poll = PadTest;

// backend is non-null, so the library opened and simply found no pad. The default snapshot has
// connected false, and poll_pair gives two of them.
TEST_F(Poll, NoPadGivesTheAllZeroSnapshot) {
  PadSource source = PadSource::open();
  ASSERT_NE(source.backend, nullptr);
  EXPECT_EQ(source.poll(), PadSnapshot{});
  const std::array<PadSnapshot, 2> none{};
  EXPECT_EQ(source.poll_pair(true), none);
}

TEST_F(Poll, APressGivesAnEdgeOnTheFirstPollThatSeesItOnly) {
  // A fresh pad and source per button keep the held state from one button out of the next.
  for (const EdgeButton& b : kEdgeButtons) {
    VirtualPad pad;
    PadSource source = PadSource::open();
    // The poll before the press must show no edge, so an edge can only come from the press that
    // follows.
    EXPECT_FALSE(source.poll().*b.edge);
    pad.set_button(b.button, true);
    // No SDL_GameControllerUpdate precedes this call, so poll itself reads the new button state.
    const PadSnapshot first = source.poll();
    EXPECT_TRUE(first.*b.held) << "SDL button " << b.button;
    EXPECT_TRUE(first.*b.edge) << "SDL button " << b.button;
    const PadSnapshot second = source.poll();
    EXPECT_TRUE(second.*b.held);
    EXPECT_FALSE(second.*b.edge) << "SDL button " << b.button;
    pad.set_button(b.button, false);
    EXPECT_FALSE(source.poll().*b.held);
    pad.set_button(b.button, true);
    // After a poll that saw the button up, pressing again yields a new edge.
    EXPECT_TRUE(source.poll().*b.edge) << "a second press, SDL button " << b.button;
  }
}

TEST_F(Poll, AButtonHeldWhenTheSourceOpensGivesNoEdge) {
  for (const EdgeButton& b : kEdgeButtons) {
    VirtualPad pad;
    // Pressed and refreshed before the source exists, so the source starts with the button already
    // held.
    pad.set_button(b.button, true);
    SDL_GameControllerUpdate();
    PadSource source = PadSource::open();
    const PadSnapshot first = source.poll();
    EXPECT_TRUE(first.*b.held) << "SDL button " << b.button;
    // The press predates the source, so the first poll shows it held with no edge.
    EXPECT_FALSE(first.*b.edge) << "SDL button " << b.button;
  }
}

// Merging picks the larger deflection per axis, the earlier pad on a tie and the larger trigger,
// and ORs the buttons. Left X: first 0.3 gives (0.3 - 0.12) / 0.88 ≈ 0.2, while second -0.5 gives
// ≈ -0.43, which wins.
TEST_F(Poll, TwoPadsMergeIntoOneSnapshot) {
  VirtualPad first;
  VirtualPad second;
  PadSource source = PadSource::open();

  first.set_stick(SDL_CONTROLLER_AXIS_LEFTX, 0.3);
  second.set_stick(SDL_CONTROLLER_AXIS_LEFTX, -0.5);
  first.set_stick(SDL_CONTROLLER_AXIS_RIGHTY, 1.0);    // down
  second.set_stick(SDL_CONTROLLER_AXIS_RIGHTY, -1.0);  // up: a tie
  first.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.25);
  second.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.75);
  first.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.6);
  first.set_button(SDL_CONTROLLER_BUTTON_A, true);
  second.set_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  const PadSnapshot s = source.poll();

  EXPECT_NEAR(s.left_x, dead_zone(-0.5), 2 * kAxisStep);  // the larger deflection
  // After the Y flip, the first pad's down reads -1 and the second's up reads +1. The tie goes to
  // the first pad.
  EXPECT_EQ(s.right_y, -1.0);                             // the earlier pad on a tie
  EXPECT_EQ(s.left_y, 0.0);
  EXPECT_NEAR(s.left_trigger, 0.75, 2 * kAxisStep);
  EXPECT_NEAR(s.right_trigger, 0.6, 2 * kAxisStep);
  EXPECT_TRUE(s.cross);
  EXPECT_TRUE(s.cross_edge);
  EXPECT_TRUE(s.dpad_left);
  EXPECT_TRUE(s.connected);

  // Cross is still held on the merged pad when the other pad presses it too.
  second.set_button(SDL_CONTROLLER_BUTTON_A, true);
  // Edges come from the merged state, and cross is already held by the first pad, so the second
  // pad's press is not a new press.
  EXPECT_FALSE(source.poll().cross_edge);
}

TEST_F(Poll, APadUnpluggedAndPluggedBackInWhilePolling) {
  VirtualPad pad;
  PadSource source = PadSource::open();
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTX, 1.0);
  EXPECT_TRUE(source.poll().cross_edge);
  EXPECT_FALSE(source.poll().cross_edge);

  pad.unplug();
  // Once the only pad is gone, the poll gives the all-zero snapshot and clears the merged held
  // state.
  EXPECT_EQ(source.poll(), PadSnapshot{});
  // Because held.cross is cleared, the press held through the replug counts as a new edge below.
  EXPECT_FALSE(source.held.cross);

  // Held while it comes back, so the press counts anew.
  pad.plug();
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  const PadSnapshot back = source.poll();
  EXPECT_TRUE(back.connected);
  EXPECT_TRUE(back.cross);
  EXPECT_TRUE(back.cross_edge);
  // The stick was at full right before the unplug, but the replugged pad starts centred.
  EXPECT_EQ(back.left_x, 0.0);  // the new pad starts centred
}

TEST_F(Poll, OnePadLeavingDoesNotDisturbTheOther) {
  VirtualPad first;
  VirtualPad second;
  PadSource source = PadSource::open();
  second.set_button(SDL_CONTROLLER_BUTTON_X, true);
  EXPECT_TRUE(source.poll().square_edge);
  first.unplug();
  // The first pad's leaving neither drops the second pad's held square nor re-fires its edge.
  const PadSnapshot s = source.poll();
  EXPECT_TRUE(s.connected);
  EXPECT_TRUE(s.square);
  EXPECT_FALSE(s.square_edge);
}

TEST_F(Poll, WindowAndKeyboardEventsSurviveBothPolls) {
  VirtualPad pad;
  PadSource source = PadSource::open();
  // Empties the queue so that only the events pushed below can remain at the end.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_w;
  key.key.keysym.scancode = SDL_SCANCODE_W;
  SDL_Event window{};
  window.type = SDL_WINDOWEVENT;
  window.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event release = key;
  release.type = SDL_KEYUP;
  ASSERT_EQ(SDL_PushEvent(&key), 1) << SDL_GetError();
  ASSERT_EQ(SDL_PushEvent(&window), 1) << SDL_GetError();
  // Pad input in between, which the poll folds into the pad state.
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTX, 0.8);
  // The pad's own input is folded into the poll's result; the check at the end shows that nothing
  // it put in the queue remains there.
  EXPECT_TRUE(source.poll().cross);
  ASSERT_EQ(SDL_PushEvent(&quit), 1) << SDL_GetError();
  ASSERT_EQ(SDL_PushEvent(&release), 1) << SDL_GetError();
  pad.set_button(SDL_CONTROLLER_BUTTON_A, false);
  source.poll_pair(true);

  std::vector<Uint32> left;
  SDL_Event e;
  // Removes events one at a time until the queue is empty, recording the type of each.
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    left.push_back(e.type);
    if (e.type == SDL_KEYDOWN) {
      EXPECT_EQ(e.key.keysym.sym, SDLK_w);
    }
    if (e.type == SDL_WINDOWEVENT) {
      EXPECT_EQ(e.window.event, SDL_WINDOWEVENT_FOCUS_GAINED);
    }
  }
  const std::vector<Uint32> pushed = {SDL_KEYDOWN, SDL_WINDOWEVENT, SDL_QUIT, SDL_KEYUP};
  // Exactly the four pushed events remain, in push order, so both polls kept every non-pad event
  // and left no pad events behind.
  EXPECT_EQ(left, pushed);
}

using PollPair = PadTest;

// With two humans, the first pad to show activity takes player two (index 1), and the next takes
// player one. player_pads holds the claimed instance ids.
TEST_F(PollPair, TwoHumansFirstMoverIsPlayerTwoNextIsPlayerOne) {
  VirtualPad first;
  VirtualPad second;
  PadSource source = PadSource::open();
  EXPECT_EQ(source.poll_pair(true), (std::array<PadSnapshot, 2>{}));

  // The later pad moves first and goes to player 2; the claiming press
  // gives no edge.
  second.set_button(SDL_CONTROLLER_BUTTON_A, true);
  auto pads = source.poll_pair(true);
  EXPECT_EQ(source.player_pads[1], second.id());
  EXPECT_FALSE(source.player_pads[0].has_value());
  EXPECT_FALSE(pads[0].connected);
  EXPECT_TRUE(pads[1].connected);
  EXPECT_TRUE(pads[1].cross);
  // The press that claims a pad is not reported as an edge.
  EXPECT_FALSE(pads[1].cross_edge);

  first.set_stick(SDL_CONTROLLER_AXIS_LEFTX, -1.0);
  pads = source.poll_pair(true);
  EXPECT_EQ(source.player_pads[0], first.id());
  EXPECT_EQ(pads[0].left_x, -1.0);
  // The second pad's stick stays 0, so the claimed pads are reported separately, not merged.
  EXPECT_EQ(pads[1].left_x, 0.0);  // the pads stay split

  // Presses now give edges on their own player's side only.
  first.set_button(SDL_CONTROLLER_BUTTON_X, true);
  first.set_button(SDL_CONTROLLER_BUTTON_START, true);
  // Released here so that pressing it again below gives a fresh edge on player two's side.
  second.set_button(SDL_CONTROLLER_BUTTON_A, false);
  pads = source.poll_pair(true);
  EXPECT_TRUE(pads[0].square_edge);
  EXPECT_TRUE(pads[0].start_edge);
  EXPECT_FALSE(pads[1].square);
  EXPECT_FALSE(pads[1].cross);
  second.set_button(SDL_CONTROLLER_BUTTON_A, true);
  pads = source.poll_pair(true);
  EXPECT_FALSE(pads[0].square_edge);
  EXPECT_FALSE(pads[0].cross);
  // The edge shows only on the pressing pad's player, and neither player sees the other's buttons.
  EXPECT_TRUE(pads[1].cross_edge);
}

// With false, only player one can be claimed. A pad moving later stays unclaimed, and its input
// reaches neither snapshot.
TEST_F(PollPair, AgainstTheRivalOnlyPlayerOneClaims) {
  VirtualPad first;
  VirtualPad second;
  PadSource source = PadSource::open();
  second.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1.0);
  auto pads = source.poll_pair(false);
  EXPECT_EQ(source.player_pads[0], second.id());
  EXPECT_NEAR(pads[0].right_trigger, 1.0, kAxisStep);

  first.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  pads = source.poll_pair(false);
  EXPECT_FALSE(source.player_pads[1].has_value());
  EXPECT_FALSE(pads[1].connected);
  EXPECT_FALSE(pads[0].dpad_up);
}

TEST_F(PollPair, ButtonsThatAreNotDrivingDoNotClaim) {
  VirtualPad pad;
  PadSource source = PadSource::open();
  // Start, circle and triangle do not count as driving. The trigger at 0.1 is at most 0.2, and the
  // stick at 0.1 is below 0.12, so none of these claim.
  pad.set_button(SDL_CONTROLLER_BUTTON_START, true);
  pad.set_button(SDL_CONTROLLER_BUTTON_B, true);
  pad.set_button(SDL_CONTROLLER_BUTTON_Y, true);
  pad.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.1);
  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTX, 0.1);  // inside the dead zone
  EXPECT_EQ(source.poll_pair(true), (std::array<PadSnapshot, 2>{}));
  EXPECT_FALSE(source.player_pads[0] || source.player_pads[1]);

  // 0.5 is past the 0.2 trigger threshold, so this claims the pad for player two.
  pad.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.5);
  const auto pads = source.poll_pair(true);
  EXPECT_EQ(source.player_pads[1], pad.id());
  // Start was already held when the pad was claimed, so it is no press.
  EXPECT_TRUE(pads[1].start);
  EXPECT_FALSE(pads[1].start_edge);
  // The couch race reads no circle or triangle edges.
  EXPECT_TRUE(pads[1].circle);
  // The couch race reports circle and triangle as held but gives them no edges.
  EXPECT_FALSE(pads[1].circle_edge);
  EXPECT_FALSE(pads[1].triangle_edge);
}

TEST_F(PollPair, AnUnpluggedPadFindsItsPlayerAgainWhenPluggedBackIn) {
  VirtualPad first;
  VirtualPad second;
  PadSource source = PadSource::open();
  first.set_button(SDL_CONTROLLER_BUTTON_A, true);
  source.poll_pair(true);
  second.set_button(SDL_CONTROLLER_BUTTON_A, true);
  source.poll_pair(true);
  ASSERT_EQ(source.player_pads[1], first.id());
  ASSERT_EQ(source.player_pads[0], second.id());

  first.unplug();
  // The unplugged pad's player reads disconnected, and that player's held state is cleared while
  // the other player is untouched.
  auto pads = source.poll_pair(true);
  EXPECT_FALSE(pads[1].connected);
  EXPECT_TRUE(pads[0].connected);
  EXPECT_FALSE(source.player_held[1].cross);

  // Idle after coming back: no claim yet.
  first.plug();
  // A replugged pad sits unclaimed until it shows activity.
  pads = source.poll_pair(true);
  EXPECT_FALSE(pads[1].connected);

  first.set_stick(SDL_CONTROLLER_AXIS_LEFTY, -1.0);
  pads = source.poll_pair(true);
  EXPECT_EQ(source.player_pads[1], first.id());
  // Full up reads +1 on the reclaimed player, while the other player's pad stays 0.
  EXPECT_EQ(pads[1].left_y, 1.0);
  EXPECT_EQ(pads[0].left_y, 0.0);

  // A pad plugged in while both players have theirs is nobody's.
  VirtualPad third;
  third.set_button(SDL_CONTROLLER_BUTTON_A, true);
  // Both slots are taken, so the third pad's press is claimed by nobody and reaches neither
  // snapshot.
  pads = source.poll_pair(true);
  EXPECT_EQ(source.player_pads[0], second.id());
  EXPECT_EQ(source.player_pads[1], first.id());
  EXPECT_FALSE(pads[1].cross);
}

using Rumble = PadTest;

// rumble takes a player index, a strength and a duration. Strength 0.5 lands as 32768 on both
// motors, which fits 0.5 × 65535 = 32767.5 rounded up, and 1.0 gives 65535.
TEST_F(Rumble, ReachesTheClaimedPadAndStopsAtItsEnd) {
  FakeClock clock;
  VirtualPad first;
  VirtualPad second;
  PadSource source = PadSource::open(clock.source());
  second.set_button(SDL_CONTROLLER_BUTTON_A, true);
  source.poll_pair(false);
  ASSERT_EQ(source.player_pads[0], second.id());

  source.rumble(0, 0.5, 170);
  EXPECT_EQ(second.motors.calls, 1);
  EXPECT_EQ(second.motors.low, 32768);
  EXPECT_EQ(second.motors.high, 32768);
  EXPECT_EQ(first.motors.calls, 0);
  ASSERT_EQ(source.rumbles.size(), 1u);
  // Each active rumble records the instance id of the pad it drives.
  EXPECT_EQ(source.rumbles[0].controller, second.id());

  clock.advance(169ms);
  source.poll_pair(false);
  // At 169 of 170 ms the rumble is still on, and the poll makes no further motor call.
  EXPECT_EQ(second.motors.low, 32768);
  clock.advance(1ms);
  source.poll_pair(false);
  // At 170 ms the poll retires the rumble with a second call that sets both motors to zero.
  EXPECT_EQ(second.motors.calls, 2);
  EXPECT_EQ(second.motors.low, 0);
  EXPECT_EQ(second.motors.high, 0);
  EXPECT_TRUE(source.rumbles.empty());
}

TEST_F(Rumble, AShortWeakRumbleDoesNotCutALongStrongOneShort) {
  FakeClock clock;
  VirtualPad pad;
  PadSource source = PadSource::open(clock.source());
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  source.poll_pair(false);

  // A weaker, shorter rumble that arrives while a stronger one runs is dropped rather than
  // replacing it. At 10 ms in, 0.1 for 66 ms would end at 76 ms, but the strong one keeps the
  // motors at 65535 until 360 ms.
  source.rumble(0, 1.0, 360);
  clock.advance(10ms);
  source.rumble(0, 0.1, 66);
  EXPECT_EQ(pad.motors.low, 65535);
  ASSERT_EQ(source.rumbles.size(), 1u);

  clock.advance(100ms);  // past the weak one's end
  // retire_rumbles is the step poll_pair runs, called here directly. At 110 ms only the dropped
  // rumble would have ended.
  source.retire_rumbles();
  EXPECT_EQ(pad.motors.low, 65535);
  // 10 + 100 + 250 = 360 ms, the strong rumble's end.
  clock.advance(250ms);  // the strong one's end
  source.retire_rumbles();
  EXPECT_EQ(pad.motors.low, 0);
  EXPECT_TRUE(source.rumbles.empty());
}

TEST_F(Rumble, NothingStartsWithoutAPadThatCanRumble) {
  FakeClock clock;
  VirtualPad quiet(/*has_rumble=*/false);
  VirtualPad loud;
  PadSource source = PadSource::open(clock.source());
  // No rumble entry is added and no motor is touched without a claimed pad, on a pad without
  // rumble, at zero or NaN strength, or for player 7.
  source.rumble(0, 1.0, 500);  // nobody has claimed a pad yet
  source.rumble(1, 1.0, 500);
  EXPECT_EQ(loud.motors.calls, 0);

  quiet.set_button(SDL_CONTROLLER_BUTTON_A, true);
  source.poll_pair(false);
  ASSERT_EQ(source.player_pads[0], quiet.id());
  source.rumble(0, 1.0, 500);
  source.rumble(0, 0.0, 500);
  source.rumble(0, std::numeric_limits<double>::quiet_NaN(), 500);
  source.rumble(7, 1.0, 500);
  EXPECT_TRUE(source.rumbles.empty());
  EXPECT_EQ(loud.motors.calls, 0);
}

TEST_F(Rumble, ClosingTheSourceStopsThePad) {
  FakeClock clock;
  VirtualPad pad;
  {
    PadSource source = PadSource::open(clock.source());
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    source.poll_pair(true);
    // A 60-second rumble is still running when the block ends, so only the source's destruction
    // can stop it.
    source.rumble(1, 0.75, 60000);
    EXPECT_GT(pad.motors.low, 0);
  }
  // Leaving the block destroys the source, which sets the motors back to zero.
  EXPECT_EQ(pad.motors.low, 0);
  EXPECT_EQ(pad.motors.high, 0);
}

TEST(PadSourceWithoutLibrary, SaysSoOnceAndReadsNoPad) {
  testing::internal::CaptureStderr();
  PadSource source = PadSource::unavailable("no joystick support");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "gamepad: SDL2 unavailable (no joystick support); keyboard-only.\n");

  // The notice is printed once, on creation. Every later call on the library-less source returns
  // empty results and prints nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(source.backend, nullptr);
  EXPECT_EQ(source.poll(), PadSnapshot{});
  EXPECT_EQ(source.poll_pair(true), (std::array<PadSnapshot, 2>{}));
  EXPECT_EQ(source.poll_pair(false), (std::array<PadSnapshot, 2>{}));
  source.rumble(0, 1.0, 100);
  EXPECT_TRUE(source.rumbles.empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace gamepad_test
