/*
 * Tests the racer HUD model against RacerPlay values built by new_racer_play and then edited by
 * hand. The tests cover the overlay lines, toasts, end-of-run lines, nitro pips, the goal arrow
 * and the view map with its caches. They also cover distance left, the pause panel, HUD clicks,
 * the trace object and the chase camera. Most tests read the model that racer_overlay_model
 * returns. Some also check the caches that the call leaves on the play, since the view map is
 * built and dropped as a side effect of asking for the model.
 */
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hud/view_map.h"
#include "race/racer_frame.h"
#include "race/racer_trace.h"
#include "sim/map_spec.h"
#include "sim/tests/chained_drawing.h"

namespace racer_hud_model_test {

using app::RacerPlay;
using render_gpu::gamepad::PadSnapshot;
using skorv_racer_sim::racer::RunState;

// Passing a car index starts a run on the given map. Passing std::nullopt instead, as the lobby
// tests do, leaves the play in the lobby, where the garage choosers show.
RacerPlay play_on(std::size_t map, std::optional<std::size_t> car = 0) {
  return app::new_racer_play(map, nullptr, car, PadSnapshot{});
}

TEST(RacerHudModel, SpeedLineRoundsAndRightAligns) {
  struct Case {
    double speed;
    const char* line;
  };
  for (const Case c : {Case{31.5, "SPEED  95 MPH"},
                       {-31.5, "SPEED  95 MPH"},
                       {0.0, "SPEED   0 MPH"},
                       {90.0, "SPEED 272 MPH"}}) {
    // A fresh play per case, so no earlier case's speed leaks into the next.
    RacerPlay play = play_on(0);
    play.sim.car.speed = c.speed;
    const app::RacerOverlayModel m = app::racer_overlay_model(play, false);
    ASSERT_FALSE(m.lines.empty());
    EXPECT_EQ(m.lines[0], c.line);
  }
}

// The second argument is the looking-back flag, which adds REAR as the last line after the score
// and chain lines.
TEST(RacerHudModel, LinesInOrderWithRearWhileLookingBack) {
  RacerPlay play = play_on(0);
  play.sim.board.score = 1234;
  play.sim.board.chain = 2;
  play.sim.hit_points = 3;
  const app::RacerOverlayModel m = app::racer_overlay_model(play, true);
  EXPECT_EQ(m.lines, (std::vector<std::string>{"SPEED   0 MPH", "GEAR 1", "HP 3/5", "HEAT 1",
                                               "SCORE 1234", "CHAIN x2", "REAR"}));
}

// While the countdown runs, its whole-second digit takes the toast's place. The toast itself only
// shows once the countdown is at zero.
TEST(RacerHudModel, CountdownDigitsThenTheToast) {
  RacerPlay play = play_on(0);
  play.toast = app::RacerToast{"GO!", 1.0};
  play.countdown = 2.0;
  EXPECT_EQ(app::racer_overlay_model(play, false).toast, std::optional<std::string>("2"));
  play.countdown = 0.0;
  EXPECT_EQ(app::racer_overlay_model(play, false).toast, std::optional<std::string>("GO!"));
  // With no car chosen the play is in the lobby: the five-car and map choosers show, while the
  // minimap and goal arrow do not.
  RacerPlay lobby = app::new_racer_play(0, nullptr, std::nullopt, PadSnapshot{});
  const app::RacerOverlayModel m = app::racer_overlay_model(lobby, false);
  EXPECT_FALSE(m.toast.has_value());
  ASSERT_TRUE(m.garage_cars.has_value());
  EXPECT_EQ(m.garage_cars->names.size(), 5u);
  ASSERT_TRUE(m.garage_maps.has_value());
  EXPECT_EQ(m.garage_maps->names.front(), "DESERT HIGHWAY");
  EXPECT_FALSE(m.minimap.has_value());
  EXPECT_FALSE(m.arrow_label.has_value());
  // Paused in the lobby, the pause panel is all there is: no chooser under it.
  lobby.pause.open = true;
  const app::RacerOverlayModel paused = app::racer_overlay_model(lobby, false);
  EXPECT_FALSE(paused.garage_cars.has_value());
  EXPECT_FALSE(paused.garage_maps.has_value());
  EXPECT_TRUE(app::racer_pause_model(lobby).has_value());
}

// Both end screens list the run's totals. A wreck ends with its cause, and the wreck's distance
// prints with one decimal in miles.
TEST(RacerHudModel, EndLinesOfAWreckAndOfAWin) {
  RacerPlay wreck = play_on(0);
  wreck.sim.run_state = RunState::Summary;
  wreck.sim.wreck_cause = skorv_racer_sim::racer::WreckCause::Ram;
  wreck.sim.board.score = 40;
  // Two miles at the scale of 1609.344 * 17 / 23 world units per mile, which prints as 2.0 MI.
  wreck.sim.board.distance = 1609.344 * 17.0 / 23.0 * 2.0;  // two miles
  const app::RacerOverlayModel w = app::racer_overlay_model(wreck, false);
  ASSERT_TRUE(w.end_lines.has_value());
  EXPECT_EQ(*w.end_lines,
            (std::vector<std::string>{"SCORE 40", "TAKEDOWNS 0", "NEAR MISSES 0", "BEST CHAIN x0",
                                      "DISTANCE 2.0 MI", "WRECKED BY RAM"}));
  EXPECT_FALSE(w.won);
  EXPECT_FALSE(w.minimap.has_value());

  RacerPlay win = play_on(0);
  win.sim.run_state = RunState::Summary;
  win.sim.goal_reached = true;
  win.sim.elapsed = 83.25;
  const app::RacerOverlayModel v = app::racer_overlay_model(win, false);
  ASSERT_TRUE(v.end_lines.has_value());
  // A win puts the elapsed time second, so 83.25 seconds shows as 83.2, and its last line is still
  // the distance.
  EXPECT_EQ((*v.end_lines)[1], "TIME 83.2 S");
  EXPECT_EQ(v.end_lines->back(), "DISTANCE 0.0 MI");
  EXPECT_TRUE(v.won);
}

// Nitro charges, nitro time and hit flash are turned into the pip fills and flash strength pinned
// below. Once the countdown is over, the run also gets a minimap and a labelled goal arrow.
TEST(RacerHudModel, PipsFlashAndGoalArrow) {
  RacerPlay play = play_on(0);
  play.countdown = 0.0;
  play.sim.car.nitro_charges = 1;
  play.sim.car.nitro_time = 1.25;
  play.hit_flash = 0.175;
  // Goal straight ahead of a car heading along +x.
  play.sim.car.heading = std::numbers::pi / 2.0;
  // The goal sits 100 units straight ahead, so the arrow's heading relative to the car must come
  // out as 0.
  play.sim.goal.x = play.sim.car.x + 100.0;
  play.sim.goal.z = play.sim.car.z;
  const app::RacerOverlayModel m = app::racer_overlay_model(play, false);
  EXPECT_EQ(m.pips, (std::array<float, 3>{1.0f, 0.5f, 0.0f}));
  EXPECT_DOUBLE_EQ(m.hit_flash, 0.5);
  EXPECT_NEAR(m.arrow_heading, 0.0, 1e-12);
  ASSERT_TRUE(m.arrow_label.has_value());
  EXPECT_EQ(m.arrow_label->substr(0, 5), "GOAL ");
  EXPECT_TRUE(m.minimap.has_value());
}

// In the lobby, with another map picked, the view map is built for that map and cached under its
// index. The map's title counts from one, so index 1 reads MAP 2.
TEST(RacerHudModel, ViewMapOfAnotherMapIsBuiltOnceAndDroppedForTheLiveRun) {
  RacerPlay play = app::new_racer_play(0, nullptr, std::nullopt, PadSnapshot{});
  play.view_map = true;
  play.pending_map = 1;
  const app::RacerOverlayModel a = app::racer_overlay_model(play, false);
  ASSERT_TRUE(a.view_map.has_value());
  EXPECT_EQ(a.view_map->title, "MAP 2 \u2014 CANYON FORKS");
  ASSERT_TRUE(play.view_map_cache.has_value());
  EXPECT_EQ(play.view_map_cache->first, 1u);
  // A marked cache shows it is reused, not rebuilt.
  play.view_map_cache->second.title = "cached";
  EXPECT_EQ(app::racer_overlay_model(play, false).view_map->title, "cached");
  // Without a pending map the view falls back to the live run's map 0 and drops the cache for the
  // other map.
  play.pending_map.reset();
  const app::RacerOverlayModel live = app::racer_overlay_model(play, false);
  EXPECT_EQ(live.view_map->title, "MAP 1 \u2014 DESERT HIGHWAY");
  EXPECT_FALSE(live.view_map->title_is_file_name);
  EXPECT_FALSE(play.view_map_cache.has_value());
  play.view_map = false;
  EXPECT_FALSE(app::racer_overlay_model(play, false).view_map.has_value());
}

// A drawing is named by its file name, escaped, in the view map's title and
// over the lobby's maps, where no preset is highlighted; a preset picked
// while on the drawing shows as that preset, its own index included.
TEST(RacerHudModel, ADrawingIsNamedByItsFile) {
  auto built = skorv_racer_sim::road::AuthoredGraph::build(sim_test::chained_loop_drawing(20));
  ASSERT_TRUE(built.ok());
  const auto graph =
      std::make_shared<const skorv_racer_sim::road::AuthoredGraph>(std::move(built).value());
  RacerPlay play = app::new_racer_play(2, graph, std::nullopt, PadSnapshot{}, "town\x1b[2J.svg");
  const std::string shown = "town\\u{1b}[2J.svg";
  const app::RacerOverlayModel lobby = app::racer_overlay_model(play, false);
  ASSERT_TRUE(lobby.garage_maps.has_value());
  // A current index at or past the end of the names means no preset map is highlighted while a
  // drawing is loaded.
  EXPECT_GE(lobby.garage_maps->current, lobby.garage_maps->names.size());
  EXPECT_EQ(lobby.garage_drawing, shown);
  play.view_map = true;
  // Cut to a small screen, the file name keeps its end and a preset's title
  // its number.
  EXPECT_EQ(app::racer_overlay_model(play, false).view_map->title, shown);
  EXPECT_TRUE(app::racer_overlay_model(play, false).view_map->title_is_file_name);
  // Picking a preset, even map 2 itself, shows that preset's numbered title instead of the file
  // name.
  for (const std::size_t picked : {std::size_t{1}, std::size_t{2}}) {
    play.pending_map = picked;
    const app::RacerOverlayModel m = app::racer_overlay_model(play, false);
    EXPECT_EQ(m.view_map->title, picked == 1 ? "MAP 2 \u2014 CANYON FORKS" : "MAP 3 \u2014 CITY");
    EXPECT_FALSE(m.view_map->title_is_file_name);
  }
  // A preset run names no drawing and highlights its map.
  RacerPlay preset = app::new_racer_play(2, nullptr, std::nullopt, PadSnapshot{}, "ignored.svg");
  const app::RacerOverlayModel p = app::racer_overlay_model(preset, false);
  EXPECT_FALSE(p.garage_drawing.has_value());
  EXPECT_EQ(p.garage_maps->current, 2u);
}

// The view map's road cache holds the roads of the map only while the view
// map is open.
// Closing the view map lets go of the map's world roads but keeps the lines
// it placed and what the screen showed of them: opened again on the same map
// it paints the very lines it painted, thinned once, without fetching the
// roads again.
TEST(RacerHudModel, TheViewMapKeepsWhatItShowedWhenItCloses) {
  // Map 3 is opened so the road cache has real roads to fill and place.
  RacerPlay play = play_on(3);
  play.view_map = true;
  const app::RacerOverlayModel open = app::racer_overlay_model(play, false);
  ASSERT_TRUE(open.view_map.has_value());
  EXPECT_FALSE(open.view_map->polylines.empty());
  EXPECT_TRUE(play.view_map_roads.filled);
  EXPECT_FALSE(play.view_map_roads.roads.empty());
  EXPECT_TRUE(play.view_map_roads.placed.has_value());
  // A fixed line budget used to fetch the shown lines. Comparing their address after reopening
  // proves the thinned set is reused, not rebuilt.
  const app::MapLineBudget budget = app::view_map_line_budget(720.0f, 720.0f, 1.0f);
  const std::vector<app::MapPolyline>* shown = &open.view_map->polylines.shown(budget);
  play.view_map = false;
  EXPECT_FALSE(app::racer_overlay_model(play, false).view_map.has_value());
  EXPECT_TRUE(play.view_map_roads.roads.empty());
  // Zero capacity shows the roads' memory is released on close, not just cleared, while the placed
  // lines stay.
  EXPECT_EQ(play.view_map_roads.roads.capacity(), 0u);
  EXPECT_TRUE(play.view_map_roads.placed.has_value());
  EXPECT_FALSE(play.view_map_cache.has_value());
  play.view_map = true;
  const app::RacerOverlayModel again = app::racer_overlay_model(play, false);
  ASSERT_TRUE(again.view_map.has_value());
  // Same addresses for both line sets mean reopening on the same map paints the stored lines, and
  // the roads stay empty because they are not fetched again.
  EXPECT_EQ(&again.view_map->polylines.lines(), &open.view_map->polylines.lines());
  EXPECT_EQ(&again.view_map->polylines.shown(budget), shown);
  EXPECT_TRUE(play.view_map_roads.roads.empty());
  EXPECT_EQ(*again.view_map, *open.view_map);
}

// On map 0 the distance left is goal.distance minus sim.driven, held at zero, so driving 5 past
// the goal gives 0, not -5. On map 1 it is the straight line to the goal, so offsets of 3 and 4
// give 5, and a reached goal gives 0.
TEST(RacerHudModel, DistanceLeftBySource) {
  RacerPlay spine = play_on(0);
  spine.sim.driven = spine.sim.goal.distance + 5.0;
  EXPECT_EQ(app::racer_distance_left(spine.sim), 0.0);
  RacerPlay net = play_on(1);
  net.sim.goal.x = net.sim.car.x + 3.0;
  net.sim.goal.z = net.sim.car.z + 4.0;
  EXPECT_DOUBLE_EQ(app::racer_distance_left(net.sim), 5.0);
  net.sim.goal_reached = true;
  EXPECT_EQ(app::racer_distance_left(net.sim), 0.0);
}

// The pause panel exists only while pause is open, and an open view map hides it.
TEST(RacerHudModel, PauseModelOnlyWithoutTheViewMap) {
  RacerPlay play = play_on(0);
  EXPECT_FALSE(app::racer_pause_model(play).has_value());
  play.pause.toggle();
  ASSERT_TRUE(app::racer_pause_model(play).has_value());
  EXPECT_EQ(app::racer_pause_model(play)->entries.size(), 4u);
  play.view_map = true;
  EXPECT_FALSE(app::racer_pause_model(play).has_value());
}

// The slot points at a shared atomic level, so a Sensitivity entry can raise it from outside the
// play.
TEST(RacerHudClicks, PicksViewMapAndPauseEntries) {
  RacerPlay play = app::new_racer_play(0, nullptr, std::nullopt, PadSnapshot{});
  std::atomic<std::uint64_t> level{2};
  const app::SensitivitySlot slot{&level, nullptr};
  app::RacerStepOutcome outcome;
  app::RacerOverlayResponse r;
  r.car_picked = 4;
  r.map_picked = 3;
  r.view_map_pressed = true;
  // In the lobby, picks are stored as pending until the run starts, and the view-map press opens
  // the map.
  app::racer_apply_hud_clicks(play, r, std::nullopt, slot, outcome);
  EXPECT_EQ(play.pending_car, std::optional<std::size_t>(4));
  EXPECT_EQ(play.pending_map, std::optional<std::size_t>(3));
  EXPECT_TRUE(play.view_map);  // the lobby opens it
  app::RacerOverlayResponse close;
  close.view_map_clicked = true;
  app::racer_apply_hud_clicks(play, close, std::nullopt, slot, outcome);
  EXPECT_FALSE(play.view_map);

  RacerPlay racing = play_on(0);
  app::RacerOverlayResponse press;
  press.view_map_pressed = true;
  // During a run the same press alone does nothing.
  app::racer_apply_hud_clicks(racing, press, std::nullopt, slot, outcome);
  EXPECT_FALSE(racing.view_map);  // outside the lobby only from the pause menu
  racing.pause.toggle();
  // With pause open, the Sensitivity entry bumps the level from 2 to 3, and the press then opens
  // the view map.
  app::racer_apply_hud_clicks(racing, press, app::PauseEntry::Sensitivity, slot, outcome);
  EXPECT_TRUE(racing.view_map);
  EXPECT_EQ(level.load(), 3u);
  // Quit to menu does not change the play. It asks for the main menu through the outcome's action.
  app::racer_apply_hud_clicks(racing, {}, app::PauseEntry::QuitToMenu, slot, outcome);
  EXPECT_EQ(outcome.action, std::optional<app::MenuAction>(app::MenuGoto{app::MODE_MENU}));
}

// The keys appear in alphabetical order and doubles keep a decimal point. A started run reports
// its state as Running, and the toggle shows as paused.
TEST(RacerTrace, StateObjectKeysAndValues) {
  RacerPlay play = play_on(0);
  play.countdown = 1.5;
  play.sim.car.x = 1.0;
  play.sim.car.y = 0.0;
  play.sim.car.z = -2.5;
  play.sim.car.speed = 12.0;
  play.pause.toggle();
  EXPECT_EQ(app::racer_trace_state(play).dump(),
            R"({"countdown":1.5,"paused":true,"pos":[1.0,0.0,-2.5],"run":"Running","speed":12.0})");
}

// Facing +z, the eye sits 9 units back along a unit direction whose horizontal and vertical parts
// are the two constants, above a base height of 1.25. Looking back mirrors the eye to +z ahead of
// the car.
TEST(RacerChaseCamera, BehindAndAboveThenAheadLookingBack) {
  skorv_racer_sim::racer::CarState car;
  car.heading = 0.0;  // facing +z
  const auto cam = app::racer_chase_camera(car, false);
  EXPECT_NEAR(cam.eye[0], 0.0, 1e-12);
  EXPECT_NEAR(cam.eye[2], -9.0 * 0.9758974493306055, 1e-12);
  EXPECT_NEAR(cam.eye[1], 1.25 + 9.0 * 0.21822962308086932, 1e-12);
  EXPECT_DOUBLE_EQ(cam.fovy, std::numbers::pi / 4.0);
  EXPECT_EQ(cam.far, 400.0);
  const auto back = app::racer_chase_camera(car, true);
  EXPECT_NEAR(back.eye[2], 9.0 * 0.9758974493306055, 1e-9);
}

}  // namespace racer_hud_model_test
