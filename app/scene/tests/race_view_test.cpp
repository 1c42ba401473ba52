// The draw order every race view shares, and which props it leaves out when
// the view's eye stands inside them (props without a GPU, since only their
// boxes and staged models are read); and how high the car is shown on a ramp.
#include "scene/race_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "scene/tests/racer_run.h"
#include "sim/ramp.h"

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

// How far the car is shown over the road by a ramp: along the deck's slope
// while it drives on it (nothing before its foot or past its lip, nothing
// beside its band, which stops at the road's edge), and in the air down a
// parabola from the lip's height at the launch to nothing at the landing,
// with the gravity of the racer's tuning. Off road graphs there are no ramps.
TEST(ShownCar, RampRideLift) {
  namespace road = skorv_racer_sim::road;
  constexpr double grade = road::RAMP_GRADE;
  constexpr double deck = road::RAMP_DECK_LENGTH;
  const double gravity = skorv_racer_sim::racer::racer_tuning().gravity;
  const double top = 3.0;  // the height of the flight's top in the air cases
  const struct {
    const char* what;
    double deck_width;
    double along, across;  // from the deck's foot and the road's centre line
    bool grounded;
    double height;  // over the ground
    double rising;  // the vertical speed, in that of a flight topping `top` over the lip
    double lift;
  } cases[] = {
      {"before the foot", 8.0, -0.01, 0.0, true, 0, 0, 0.0},
      {"at the foot", 8.0, 0.0, 0.0, true, 0, 0, 0.0},
      {"up the slope", 8.0, 3.0, 0.0, true, 0, 0, grade * 3.0},
      {"at the lip", 8.0, deck, 0.0, true, 0, 0, grade * deck},
      {"past the lip", 8.0, deck + 0.01, 0.0, true, 0, 0, 0.0},
      {"on the band's edge", 8.0, 6.0, 4.0, true, 0, 0, grade * 6.0},
      {"beside the band", 8.0, 6.0, 4.01, true, 0, 0, 0.0},
      {"a wide deck on the road's edge", 30.0, 6.0, 10.0, true, 0, 0, grade * 6.0},
      {"a wide deck past the road's edge", 30.0, 6.0, 10.01, true, 0, 0, 0.0},
      {"leaving the lip", 8.0, deck, 0.0, false, 0.0, 1.0, grade * deck},
      {"at the flight's top", 8.0, deck + 9.0, 0.0, false, top, 0.0, grade * deck / 2.0},
      {"landing", 8.0, deck + 18.0, 0.0, false, 0.0, -1.0, 0.0},
  };
  skorv_racer_sim::racer::RacerSim on_graph = scene_test::run_on_map(1, 0);
  ASSERT_TRUE(on_graph.network);
  skorv_racer_sim::racer::RacerSim on_spine = scene_test::run_on_map(0, 0);
  ASSERT_FALSE(on_spine.network);
  for (const auto& c : cases) {
    road::RampSpec spec;
    spec.width = c.deck_width;
    spec.grade = grade;
    spec.deck_length = deck;
    // The deck's centre at (100, 50) on a road along +x, 10 each side.
    const std::vector<playtest::RampInReach> ramps = {{{spec, {100.0, 50.0, 0.0}}, 10.0}};
    for (skorv_racer_sim::racer::RacerSim* r : {&on_graph, &on_spine}) {
      skorv_racer_sim::racer::CarState& car = r->car;
      car.x = 100.0 - deck / 2.0 + c.along;
      car.z = 50.0 + c.across;
      car.grounded = c.grounded;
      car.y = playtest::SCENE_GROUND_HEIGHT + c.height;
      car.vy = c.rising * std::sqrt(2.0 * gravity * top);
      const double shown = playtest::shown_car(*r, ramps, gravity).y - car.y;
      EXPECT_NEAR(shown, r->network ? c.lift : 0.0, 1e-9) << c.what;
    }
  }
}

}  // namespace race_view_test
