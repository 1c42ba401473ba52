// Keys of the couch and rival race: player 1's drive keys, the pause menu and
// the map switch.
#include <gtest/gtest.h>

#include <atomic>

#include "race/couch_step.h"
#include "shell/key_dispatch.h"

namespace app {
namespace couch_keys_test {

using N = TakeKey::Named;

// Couch tests share one sensitivity level and pass no save callback, so nothing here counts saves.
std::atomic<std::uint64_t> level{3};
SensitivitySlot slot() {
  return SensitivitySlot{&level, nullptr};
}

// Sends every key through dispatch_couch_key with the same slot, so a test only gives the key,
// press state and repeat flag.
KeyResult key(CouchPlay& p, TakeKey k, bool pressed, bool repeat = false) {
  return dispatch_couch_key(p, k, pressed, repeat, slot());
}

TEST(CouchKeys, DriveKeysSpaceAndShift) {
  CouchPlay p = new_couch_play(1, std::nullopt, std::nullopt, false);
  for (const char* c : {"w", "s", "a", "d"}) EXPECT_TRUE(key(p, {N::Character, c}, true).handled);
  EXPECT_TRUE(p.key_w && p.key_s && p.key_a && p.key_d);
  key(p, {N::Character, "a"}, false);
  EXPECT_FALSE(p.key_a);
  EXPECT_FALSE(key(p, {N::Character, "r"}, true).handled);  // no look-back in the couch
  // A repeated Space sets the held flag but not the press edge, which only a fresh press raises.
  key(p, {N::Space, ""}, true, true);
  EXPECT_TRUE(p.key_space);
  EXPECT_FALSE(p.key_space_pressed);
  key(p, {N::Shift, ""}, true);
  EXPECT_TRUE(p.key_shift_pressed);
}

// In the couch each M press sets pending_map to map_index + 1, not pending + 1, so from map 1 two
// presses before a frame still give 2 % maps.
TEST(CouchKeys, TwoMapPressesBeforeAFrameMoveOneStep) {
  const std::size_t maps = skorv_racer_sim::road::map_presets().size();
  CouchPlay p = new_couch_play(1, std::nullopt, std::nullopt, false);
  key(p, {N::Character, "m"}, true);
  key(p, {N::Character, "m"}, true);
  EXPECT_EQ(p.pending_map, 2 % maps);
}

TEST(CouchKeys, PauseMenuOpensAndConfirms) {
  CouchPlay p = new_couch_play(0, std::nullopt, std::nullopt, true);
  key(p, {N::Escape, ""}, true);
  ASSERT_TRUE(p.pause.open);
  key(p, {N::ArrowDown, ""}, true);
  // ArrowDown from the opening cursor 0 lands on entry 1, and Enter there reports a restart.
  EXPECT_TRUE(key(p, {N::Enter, ""}, true).restart);
  key(p, {N::ArrowUp, ""}, true, true);
  key(p, {N::ArrowUp, ""}, true, true);
  // The cursor moves on repeats too and wraps: from 1, two ArrowUp repeats go to 0 and then to 3,
  // the last of four entries.
  ASSERT_EQ(p.pause.cursor, 3u);
  const KeyResult quit = key(p, {N::Enter, ""}, true);
  ASSERT_TRUE(quit.action);
  EXPECT_EQ(*quit.action, MenuAction{MenuGoto{MODE_MENU}});
  EXPECT_TRUE(key(p, {N::Escape, ""}, true, true).handled);  // a held Escape flips nothing
  EXPECT_TRUE(p.pause.open);
  key(p, {N::Escape, ""}, true);
  EXPECT_FALSE(p.pause.open);
  // Nor does a held M run through the maps.
  const std::size_t maps = skorv_racer_sim::road::map_presets().size();
  key(p, {N::Character, "m"}, true);
  // Starting on map 0, the fresh press asks for 1 % maps.
  ASSERT_EQ(p.pending_map, 1 % maps);
  p.map_index = *p.pending_map;  // the next frame switched
  p.pending_map.reset();
  // Repeated M presses are still reported handled, so they go no further, but they set no pending
  // map.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(key(p, {N::Character, "m"}, true, true).handled);
  EXPECT_FALSE(p.pending_map);
}

}  // namespace couch_keys_test
}  // namespace app
