// Keys of the menu: cursor moves along each screen's axis, Enter activates,
// Escape goes back, and what the menu does not take is left unhandled.
#include <gtest/gtest.h>

#include "menu/menu_flow.h"
#include "shell/key_dispatch.h"

namespace app {
namespace menu_keys_test {

using N = TakeKey::Named;

const MenuInstant NOW{};

KeyResult key(MenuDemo& m, N k, bool pressed = true, bool repeat = false) {
  return dispatch_menu_key(m, TakeKey{k, ""}, pressed, repeat, NOW);
}

TEST(MenuKeys, ListScreensMoveUpAndDownAndSwallowLeftAndRight) {
  MenuDemo m = new_menu_demo(FlowCards::gather(), NOW);
  ASSERT_EQ(m.screen, MenuScreen::Title);
  MenuDemo want = m;
  want.step(+1);
  EXPECT_TRUE(key(m, N::ArrowDown, true, true).handled);  // repeats move too
  EXPECT_EQ(m.cursor, want.cursor);
  EXPECT_TRUE(key(m, N::ArrowLeft).handled);
  EXPECT_TRUE(key(m, N::ArrowRight).handled);
  EXPECT_EQ(m.cursor, want.cursor);
  want.step(-1);
  key(m, N::ArrowUp);
  EXPECT_EQ(m.cursor, want.cursor);
  EXPECT_FALSE(key(m, N::ArrowDown, false).handled);  // releases never act
  EXPECT_FALSE(key(m, N::Escape).handled);            // nothing behind the title
  EXPECT_FALSE(dispatch_menu_key(m, TakeKey{N::Character, "w"}, true, false, NOW).handled);
}

TEST(MenuKeys, EnterActivatesOnceAndEscapeGoesBack) {
  MenuDemo m = new_menu_demo(FlowCards::gather(), NOW);
  MenuDemo want = m;
  const std::optional<MenuAction> action = want.activate(want.cursor, NOW);
  EXPECT_TRUE(key(m, N::Enter, true, true).handled);  // a held Enter does not repeat
  EXPECT_EQ(m.screen, MenuScreen::Title);
  const KeyResult r = key(m, N::Enter);
  EXPECT_EQ(r.action, action);
  EXPECT_EQ(m.screen, want.screen);
  if (m.screen != MenuScreen::Title) {
    // One screen back a press, however long Escape is held.
    const MenuScreen opened = m.screen;
    EXPECT_TRUE(key(m, N::Escape, true, true).handled);
    EXPECT_EQ(m.screen, opened);
    EXPECT_TRUE(key(m, N::Escape).handled);
    EXPECT_EQ(m.screen, MenuScreen::Title);
  }
}

TEST(MenuKeys, PickerScreensMoveLeftAndRight) {
  MenuDemo m = new_menu_demo(FlowCards::gather(), NOW);
  m.go_to(MenuScreen::Map, NOW);
  MenuDemo want = m;
  want.step(+1);
  key(m, N::ArrowRight);
  EXPECT_EQ(m.cursor, want.cursor);
  EXPECT_TRUE(key(m, N::ArrowDown).handled);
  EXPECT_TRUE(key(m, N::ArrowUp).handled);
  EXPECT_EQ(m.cursor, want.cursor);
  want.step(-1);
  key(m, N::ArrowLeft);
  EXPECT_EQ(m.cursor, want.cursor);
}

}  // namespace menu_keys_test
}  // namespace app
