// Where the menu's pieces land at common window sizes: the rows, the cards
// and READY panels and the footer inside the safe area, none on another.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/menu_style.h"
#include "menu/menu_panel.h"
#include "menu/menu_shots.h"
#include "services/look_flags.h"

namespace app {
namespace menu_layout_test {

struct Size {
  float w, h;
};

// Lays every shot view out at a size, with the CRT on at the given bezel.
std::vector<std::pair<std::string, MenuPanelBoxes>> lay_out(Size size, bool fat, float bezel) {
  CRT_ON = true;
  CRT_FAT = fat;
  CRT_BEZEL = bezel;
  std::vector<std::pair<std::string, MenuPanelBoxes>> out;
  gui::Context context;
  context.make_current();
  apply_menu_style(context.data());
  for (const NamedMenuView& v :
       menu_shot_views_for({"standard", "muscle", "dune", "phantom", "hornet"})) {
    MenuPanelBoxes boxes;
    for (int pass = 0; pass < 2; ++pass) {
      boxes = {};
      context.begin_frame(gui::FrameInput{size.w, size.h, 1.0f, 1.0f / 60.0f});
      menu_panel(Rect{{0, 0}, {size.w, size.h}}, v.view, &boxes);
      (void)context.end_frame();
    }
    out.emplace_back(v.name, boxes);
  }
  CRT_FAT = false;
  CRT_BEZEL = NAN;
  return out;
}

bool inside(const Rect& r, const Rect& area) {
  constexpr float slack = 0.5f;
  return r.min.x >= area.min.x - slack && r.min.y >= area.min.y - slack &&
         r.max.x <= area.max.x + slack && r.max.y <= area.max.y + slack;
}

bool overlap(const Rect& a, const Rect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

std::string text(const Rect& r) {
  return "(" + std::to_string(r.min.x) + ", " + std::to_string(r.min.y) + ")-(" +
         std::to_string(r.max.x) + ", " + std::to_string(r.max.y) + ")";
}

TEST(MenuLayout, RowsCardsAndFooterFitTheSafeAreaApart) {
  const Size sizes[] = {{640, 360}, {800, 500}, {1024, 576}, {1280, 720}, {900, 900}};
  for (const Size size : sizes) {
    for (const auto& [name, boxes] : lay_out(size, false, NAN)) {
      const std::string where =
          name + " at " + std::to_string(int(size.w)) + "x" + std::to_string(int(size.h));
      std::vector<Rect> all = boxes.body.rows;
      all.insert(all.end(), boxes.body.cards.begin(), boxes.body.cards.end());
      ASSERT_TRUE(boxes.footer.has_value()) << where;
      all.push_back(*boxes.footer);
      EXPECT_FALSE(boxes.body.rows.empty() && boxes.body.cards.empty()) << where;
      for (const Rect& r : all) EXPECT_TRUE(inside(r, boxes.safe)) << where << ": " << text(r);
      for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
          EXPECT_FALSE(overlap(all[i], all[j]))
              << where << ": " << text(all[i]) << " on " << text(all[j]);
        }
      }
      // Everything else the body laid out stays above the footer too.
      ASSERT_TRUE(boxes.body.extent.has_value()) << where;
      EXPECT_LE(boxes.body.extent->max.y, boxes.footer->min.y) << where;
      // Roomy windows keep the full unit.
      if (size.h >= 720) {
        EXPECT_EQ(boxes.unit, menu_scale(std::fmin(size.w, size.h))) << where;
      }
    }
  }
}

TEST(MenuLayout, EveryRowReachableInASmallSquareWindow) {
  for (const auto& [name, boxes] : lay_out({320, 320}, false, NAN)) {
    for (const Rect& r : boxes.body.rows) EXPECT_TRUE(inside(r, boxes.safe)) << name << text(r);
    for (const Rect& r : boxes.body.cards) EXPECT_TRUE(inside(r, boxes.safe)) << name << text(r);
  }
}

TEST(MenuLayout, TheSafeAreaIgnoresTheBezel) {
  // The CRT pass maps the whole tube inside the bezel, so a fat or wide
  // bezel leaves the menu's own layout as it is.
  const auto normal = lay_out({900, 900}, false, NAN);
  const auto fat = lay_out({900, 900}, true, 0.5f);
  ASSERT_EQ(normal.size(), fat.size());
  for (std::size_t i = 0; i < normal.size(); ++i) {
    EXPECT_EQ(normal[i].second.safe.min.x, fat[i].second.safe.min.x) << normal[i].first;
    EXPECT_EQ(normal[i].second.body.rows.size(), fat[i].second.body.rows.size());
    EXPECT_EQ(normal[i].second.unit, fat[i].second.unit) << normal[i].first;
  }
}

}  // namespace menu_layout_test
}  // namespace app
