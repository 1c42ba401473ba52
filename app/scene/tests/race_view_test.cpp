// The draw order every race view shares, and which props it leaves out when
// the view's eye stands inside them (props without a GPU, since only their
// boxes and staged models are read).
#include "scene/race_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "scene/chase_camera.h"
#include "scene/scene_placement.h"
#include "scene/view_clearance.h"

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
  Prop* at(std::size_t k) { return &props[k]; }
};

app::RaceSceneDraw every_layer(Props& p) {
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
  Props p;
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
  Props p;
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

// The height of a drawn prop's box top over the ground (0 when it is not
// drawn or sunk below it), from the upright model it was last staged with.
double shown_height(const Prop& p, bool drawn) {
  if (!drawn) return 0.0;
  const std::array<float, 16>& m = p.uniform.model;
  const double top =
      static_cast<double>(m[13]) +
      static_cast<double>(m[5]) * static_cast<double>(p.center[1] + p.half_extent[1]);
  return std::max(top - playtest::SCENE_GROUND_HEIGHT, 0.0);
}

// Roadside obstacles the view's line of sight sweeps over as the car swings
// along a winding road, in the chase view and looking back, at 30 frames a
// second in a row: from one frame to the next what shows of each above the
// ground changes by no more than the line's own motion past it makes (its
// height over SOLID_SINK_REACH for each unit the eye or the car moved), so
// that it goes into the ground as the line nears it and is never drawn whole
// in one frame and gone in the next. Obstacles of three sizes on a grid
// beside the road, those the car itself comes near left out (a car that
// hits a prop is another matter), at three speeds and two swings.
TEST(RaceSceneDraw, AnObstacleGivingWaySinksNoFasterThanTheViewMoves) {
  constexpr double kDt = 1.0 / 30.0;
  // How near the car's middle a prop may come before the car hits it.
  constexpr double kCarReach = 1.5;
  std::size_t sunk_part_way = 0, left_out = 0, checked = 0;
  // Winding down a road (speed, heading swing), and spinning on the spot
  // (speed 0, turn rate), where the eye sweeps round the car.
  struct Drive {
    double speed, swing, spin;
  };
  constexpr Drive kDrives[] = {
      {25.0, 0.3, 0.0}, {60.0, 0.8, 0.0}, {110.0, 0.5, 0.0}, {0.0, 0.0, 1.0}, {0.0, 0.0, 2.5}};
  for (const Drive& drive : kDrives) {
    {
      for (const bool looking_back : {false, true}) {
        const double speed = drive.speed, swing = drive.swing;
        std::vector<skorv_racer_sim::racer::CarState> path;
        skorv_racer_sim::racer::CarState car;
        car.y = playtest::SCENE_GROUND_HEIGHT;
        car.z = drive.speed > 0.0 ? 0.0 : 54.0;
        car.speed = speed;
        const int frames =
            drive.speed > 0.0 ? static_cast<int>(std::ceil(140.0 / (speed * kDt))) : 90;
        for (int f = 0; f < frames; ++f) {
          const double along = speed * kDt * f;
          car.heading = drive.speed > 0.0 ? swing * std::sin(along / 25.0) : drive.spin * f * kDt;
          path.push_back(car);
          car.x += speed * kDt * std::sin(car.heading);
          car.z += speed * kDt * std::cos(car.heading);
        }
        for (const double half : {0.6, 1.5, 3.0}) {
          for (double x = -9.0; x <= 9.0; x += 1.0) {
            for (const double z : {45.0, 80.0}) {
              SCOPED_TRACE(testing::Message()
                           << "speed " << speed << " swing " << swing << " half " << half << " at "
                           << x << ", " << z << (looking_back ? " looking back" : " chase"));
              const double s = 2.0 * half;
              const auto fs = static_cast<float>(s);
              const std::array<float, 16> model = {
                  fs,
                  0,
                  0,
                  0,
                  0,
                  fs,
                  0,
                  0,
                  0,
                  0,
                  fs,
                  0,
                  static_cast<float>(x),
                  static_cast<float>(playtest::SCENE_GROUND_HEIGHT),
                  static_cast<float>(z),
                  1};
              Props p;
              Prop& rock = *p.at(0);
              const bool car_comes_near = std::any_of(path.begin(), path.end(), [&](const auto& c) {
                const std::array<double, 3> at = {c.x, c.y + playtest::CAR_MIDDLE_LIFT, c.z};
                return playtest::segment_in_box(model, rock.center, rock.half_extent, at, at,
                                                kCarReach)
                    .has_value();
              });
              if (car_comes_near) continue;
              ++checked;
              app::RaceSceneDraw d;
              d.obstacles = {&rock};
              std::optional<double> was;
              std::array<double, 3> was_eye{}, was_car{};
              for (std::size_t f = 0; f < path.size(); ++f) {
                const auto& c = path[f];
                const render_gpu::camera::Camera cam = app::racer_chase_camera(c, looking_back);
                const playtest::SceneViewer viewer = playtest::scene_viewer(cam.eye, c.x, c.y, c.z);
                // The frame's restage, then the view's draw list.
                app::CameraUniform block = rock.uniform;
                block.model = model;
                rock.restage(block);
                std::vector<const Prop*> draw;
                d.append_to(draw, viewer);
                const bool drawn = !draw.empty();
                const double now = shown_height(rock, drawn);
                if (!drawn) ++left_out;
                if (drawn && now > 0.01 && now < s - 0.01) ++sunk_part_way;
                if (was) {
                  double moved = 0.0;
                  for (std::size_t k = 0; k < 3; ++k) {
                    moved = std::max({moved, std::fabs(viewer.eye[k] - was_eye[k]),
                                      std::fabs(viewer.car[k] - was_car[k])});
                  }
                  EXPECT_LE(std::fabs(now - *was),
                            s / playtest::SOLID_SINK_REACH * std::sqrt(3.0) * moved + 0.02)
                      << "frame " << f << ": " << *was << " to " << now;
                }
                was = now;
                was_eye = viewer.eye;
                was_car = viewer.car;
              }
            }
          }
        }
      }
    }
  }
  // The family reaches both ends of the rule.
  EXPECT_GT(checked, 100u);
  EXPECT_GT(sunk_part_way, 0u);
  EXPECT_GT(left_out, 0u) << checked << " checked, " << sunk_part_way << " sunk part way";
}

}  // namespace race_view_test
