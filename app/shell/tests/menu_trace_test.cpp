// The menu's trace object: where the menu stands and what is chosen.
#include <gtest/gtest.h>

#include "shell/menu_trace.h"

namespace app {
namespace menu_trace_test {

// One row per menu state; each field but name and want is copied onto a fresh MenuDemo, and want
// is the exact text the trace must dump, keys in alphabetical order.
struct Case {
  const char* name;
  MenuScreen screen;
  std::size_t cursor;
  FlowMode mode;
  std::size_t map;
  std::optional<std::size_t> p1;
  std::optional<std::size_t> p2;
  const char* want;
};

// No case sets players: it follows from the mode, 1 for Race and Chase and 2 for CouchVs.
TEST(MenuTrace, TheObjectFollowsTheFlow) {
  const Case cases[] = {
      {"fresh", MenuScreen::Title, 0, FlowMode::Race, 3, std::nullopt, std::nullopt,
       R"({"cursor":0,"map":3,"mode":"Race","players":1,"screen":"Title","vehicles":[null,null]})"},
      {"chase car", MenuScreen::Ready, 0, FlowMode::Chase, 1, 4, std::nullopt,
       R"({"cursor":0,"map":1,"mode":"Chase","players":1,"screen":"Ready","vehicles":[4,null]})"},
      {"couch second car", MenuScreen::VehP2, 2, FlowMode::CouchVs, 3, 0, 2,
       R"({"cursor":2,"map":3,"mode":"CouchVs","players":2,"screen":"VehP2","vehicles":[0,2]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new MenuDemo per case keeps fields set by an earlier case from leaking into the next.
    MenuDemo demo;
    demo.screen = c.screen;
    demo.cursor = c.cursor;
    demo.mode = c.mode;
    demo.map = c.map;
    // An empty car dumps as null in its vehicles slot, as in the fresh case's [null,null].
    demo.p1_car = c.p1;
    demo.p2_car = c.p2;
    EXPECT_EQ(menu_trace_state(demo).dump(), c.want);
  }
}

// A missing answer dumps as null, while a missing point or row inside an answer dumps that key as
// null.
TEST(MenuTrace, TheClickSaysWhereItLandedAndWhatItActivated) {
  const struct {
    const char* name;
    std::optional<MenuClickAnswer> answer;
    const char* want;
  } cases[] = {
      {"no click", std::nullopt, "null"},
      {"on a row", MenuClickAnswer{ImVec2(310.5f, 200.0f), 1}, R"({"at":[310.5,200.0],"row":1})"},
      {"on nothing", MenuClickAnswer{ImVec2(4.0f, 8.25f), std::nullopt},
       R"({"at":[4.0,8.25],"row":null})"},
      {"off the glass", MenuClickAnswer{std::nullopt, std::nullopt}, R"({"at":null,"row":null})"},
  };
  for (const auto& c : cases) {
    // The name streamed here picks out the failing case, as SCOPED_TRACE does in the test above.
    EXPECT_EQ(menu_trace_click(c.answer).dump(), c.want) << c.name;
  }
}

}  // namespace menu_trace_test
}  // namespace app
