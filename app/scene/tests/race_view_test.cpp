// The draw order every race view shares, and which props it leaves out when
// the view's eye stands inside them (props without a GPU, since only their
// boxes and staged models are read).
#include "scene/race_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace race_view_test {

using app::Prop;

// Unit boxes standing on the ground at x = 10 k, each its own prop.
struct Props {
  std::array<Prop, 20> props;
  Props() {
    for (std::size_t k = 0; k < props.size(); ++k) {
      Prop& p = props[k];
      p.uniform.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f * static_cast<float>(k),
                         0, 0, 1};
      p.center = {0.0f, 0.5f, 0.0f};
      p.half_extent = {0.5f, 0.5f, 0.5f};
    }
  }
  const Prop* at(std::size_t k) const { return &props[k]; }
};

app::RaceSceneDraw every_layer(const Props& p) {
  app::RaceSceneDraw d;
  d.route = p.at(0);
  d.centre = p.at(1);
  d.rail = p.at(2);
  d.side_roads = {p.at(3)};
  d.ground = p.at(4);
  d.dressing = {p.at(5)};
  d.midground = {p.at(6)};
  d.billboards = {p.at(7)};
  d.buildings = {p.at(8), p.at(9)};
  d.furniture = {p.at(10)};
  d.beacon = p.at(11);
  d.obstacles = {p.at(12)};
  d.ramps = {p.at(13)};
  d.police = {p.at(14)};
  d.cars = {p.at(15), p.at(16)};
  d.effects = {p.at(17)};
  d.overlay = p.at(18);
  return d;
}

TEST(RaceSceneDraw, BackLayersFirstAndNothingMissing) {
  const Props p;
  std::vector<const Prop*> draw;
  // The eye high above them all, the car beside it.
  const playtest::SceneViewer above{{0.0, 100.0, 0.0}, {1.0, 100.0, 0.0}};
  every_layer(p).append_to(draw, above);
  ASSERT_EQ(draw.size(), 19u);
  for (std::size_t k = 0; k < draw.size(); ++k) EXPECT_EQ(draw[k], p.at(k)) << k;

  // Absent layers leave no gap; the list is appended to, not replaced.
  app::RaceSceneDraw few;
  few.ground = p.at(4);
  few.cars = {p.at(15)};
  few.append_to(draw, above);
  ASSERT_EQ(draw.size(), 21u);
  EXPECT_EQ(draw[19], p.at(4));
  EXPECT_EQ(draw[20], p.at(15));
}

// Each prop in turn holding the eye, holding the car, or standing between
// them: only the solid scenery layers and the beacon give way.
TEST(RaceSceneDraw, APropInTheViewsWayIsLeftOut) {
  const Props p;
  const app::RaceSceneDraw d = every_layer(p);
  const std::array<bool, 19> gives_way = {false, false, false, false, false, true, true,
                                          true,  true,  true,  true,  true,  true, false,
                                          false, false, false, false, false};
  struct Way {
    const char* what;
    // The viewer for the prop at x.
    playtest::SceneViewer (*at)(double x);
  };
  const Way ways[] = {
      {"the eye inside",
       [](double x) {
         return playtest::SceneViewer{{x, 0.5, 0.0}, {x, 50.0, 0.0}};
       }},
      {"the car inside",
       [](double x) {
         return playtest::SceneViewer{{x, 50.0, 0.0}, {x, 0.5, 0.0}};
       }},
      {"between them",
       [](double x) {
         return playtest::SceneViewer{{x, 0.5, -4.0}, {x, 0.5, 4.0}};
       }},
  };
  for (const Way& way : ways) {
    for (std::size_t k = 0; k < gives_way.size(); ++k) {
      std::vector<const Prop*> draw;
      d.append_to(draw, way.at(10.0 * static_cast<double>(k)));
      EXPECT_EQ(draw.size(), gives_way[k] ? 18u : 19u) << way.what << " " << k;
      EXPECT_EQ(std::find(draw.begin(), draw.end(), p.at(k)) == draw.end(), gives_way[k])
          << way.what << " " << k;
    }
  }
}

}  // namespace race_view_test
