/*
 * Tests for race::RaceSpec. Every preset's couch profiles should come out with fixed header values
 * and pass validation. A table of one-field edits checks what validate() answers: nothing for a
 * sound profile, otherwise the text of the first failing group, checked in the order tuning,
 * header, map, drawing. Drawing failures should come back as the SVG reader's or road compiler's
 * own display text. clone() must give a copy that shares no storage with the original.
 */
#include "sim/race_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "sim/road_svg.h"

namespace race = skorv_racer_sim::race;
namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;

namespace race_spec_test {

// Non-finite values used to show that every float bound rejects NaN and both infinities, not just
// out-of-range finite numbers.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A square ring road 400 units on a side, one drawing unit per world unit.
constexpr const char* RING_DRAWING =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 500 500">)"
    R"(<line id="scale:100" x1="0" y1="480" x2="100" y2="480" stroke-width="2"/>)"
    R"(<path class="ring" stroke-width="22" d="M 50 50 L 450 50 L 450 450 L 50 450 Z"/>)"
    R"(</svg>)";

// The same ring without its scale line.
constexpr const char* UNSCALED_DRAWING =
    R"(<svg viewBox="0 0 500 500">)"
    R"(<path class="ring" stroke-width="22" d="M 50 50 L 450 50 L 450 450 L 50 450 Z"/>)"
    R"(</svg>)";

// Builds the couch profile from a default MapSpec; the table cases and the single tests start from
// it and change one or two fields.
race::RaceSpec couch() {
  return race::couch_profile("live_couch_vs", road::MapSpec{});
}

// Runs both profile names over every preset, so a preset whose normalized map breaks a band fails
// here.
TEST(RaceSpec, TheCouchProfilesOfEveryPresetValidate) {
  for (const auto& [name, preset] : road::map_presets()) {
    for (const char* profile : {"live_couch_vs", "live_rival_race"}) {
      SCOPED_TRACE(std::string(name) + " " + profile);
      const race::RaceSpec spec = race::couch_profile(profile, preset);
      EXPECT_EQ(spec.name, profile);
      // The profile is expected to hold the preset's normalized form, not the preset as written.
      EXPECT_EQ(spec.map, preset.normalized());
      EXPECT_FALSE(spec.map_drawing.has_value());
      EXPECT_EQ(spec.tuning, skorv3d_gameplay::car::GroundVehicleTuning{});
      EXPECT_EQ(spec.tuning.nitro_charges, 3u);
      EXPECT_EQ(spec.seed, 61474u);
      EXPECT_EQ(spec.version, 1u);
      EXPECT_EQ(spec.tick_rate, 60u);
      EXPECT_TRUE(spec.two_racers);
      EXPECT_EQ(spec.validate(), std::nullopt);
    }
  }
}

// One table row: a label that also becomes the test name, an edit applied to a fresh couch
// profile, and the expected validate() answer.
struct Case {
  const char* what;
  std::function<void(race::RaceSpec&)> change;
  std::optional<std::string> want;
};

// Expected answers: PASS means validate() returns nullopt; the other three are the fixed texts of
// the tuning, header and map groups.
const std::optional<std::string> PASS = std::nullopt;
const std::optional<std::string> TUNING = std::string("invalid ground vehicle tuning");
const std::optional<std::string> HEADER = std::string("invalid race profile header");
const std::optional<std::string> MAP = std::string("map fields outside authored bands");

// gtest calls this overload to print a Case, so failure output names the row by its label instead
// of dumping the std::function bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.what;
}

class RaceSpecValidation : public testing::TestWithParam<Case> {};

TEST_P(RaceSpecValidation, AnswersWithTheFirstFailingGroupsText) {
  race::RaceSpec spec = couch();
  GetParam().change(spec);
  // The snapshot is taken after the edit and before validating, so the comparison below catches
  // any write that validate() makes.
  const race::RaceSpec before = spec.clone();
  EXPECT_EQ(spec.validate(), GetParam().want);
  // Validation never changes the profile, and answers the same every time.
  // (A profile holding a NaN never equals itself, so it is compared only by
  // its answer.)
  if (before == before) {
    EXPECT_EQ(spec, before);
  }
  EXPECT_EQ(spec.validate(), GetParam().want);
}

// The rows keep each group's boundaries next to each other, one pass and one fail, so the exact
// edge of every rule is pinned.
const Case CASES[] = {
    {"unchanged", [](race::RaceSpec&) {}, PASS},
    // Tuning: the sound fields.
    {"nitro top speed equals top speed", [](race::RaceSpec& s) { s.tuning.nitro_top_speed = 60.0; },
     PASS},
    {"nitro top speed just below top speed",
     [](race::RaceSpec& s) { s.tuning.nitro_top_speed = 59.999; }, TUNING},
    {"coast drag 0", [](race::RaceSpec& s) { s.tuning.coast_drag = 0.0; }, PASS},
    {"gravity 0", [](race::RaceSpec& s) { s.tuning.gravity = 0.0; }, PASS},
    {"landing loss -0", [](race::RaceSpec& s) { s.tuning.landing_loss = -0.0; }, PASS},
    {"landing loss negative", [](race::RaceSpec& s) { s.tuning.landing_loss = -0.01; }, TUNING},
    {"accel NaN", [](race::RaceSpec& s) { s.tuning.accel = NaN; }, TUNING},
    {"shift time infinite", [](race::RaceSpec& s) { s.tuning.shift_time = INF; }, TUNING},
    {"steer rate minus infinity", [](race::RaceSpec& s) { s.tuning.steer_rate = -INF; }, TUNING},
    {"kick per upshift negative", [](race::RaceSpec& s) { s.tuning.kick_per_upshift = -1.0; },
     TUNING},
    {"drift steer factor NaN", [](race::RaceSpec& s) { s.tuning.drift_steer_factor = NaN; },
     TUNING},
    {"top speed 0 (and nitro top speed 0)",
     [](race::RaceSpec& s) {
       // Both speeds are zeroed because nitro_top_speed may not drop below top_speed; with only
       // top_speed zeroed, the failure could come from that rule instead.
       s.tuning.top_speed = 0.0;
       s.tuning.nitro_top_speed = 0.0;
     },
     TUNING},
    // Tuning: the shift fractions and gear factors.
    {"fractions not strictly rising",
     [](race::RaceSpec& s) {
       // The repeated 0.26 fails because the fractions must rise strictly; equal neighbours are
       // not enough.
       s.tuning.shift_up_fractions = {0.26, 0.26, 0.6, 0.8};
     },
     TUNING},
    {"fraction falling",
     [](race::RaceSpec& s) {
       s.tuning.shift_up_fractions = {0.5, 0.42, 0.6, 0.8};
     },
     TUNING},
    {"first fraction 0", [](race::RaceSpec& s) { s.tuning.shift_up_fractions[0] = 0.0; }, TUNING},
    {"last fraction 1", [](race::RaceSpec& s) { s.tuning.shift_up_fractions[3] = 1.0; }, TUNING},
    {"fraction NaN", [](race::RaceSpec& s) { s.tuning.shift_up_fractions[2] = NaN; }, TUNING},
    {"fractions just inside",
     [](race::RaceSpec& s) {
       // The 1e-9 and 0.999 values pass, so the fractions may lie anywhere strictly inside (0, 1);
       // the 0.0 and 1.0 rows above are rejected.
       s.tuning.shift_up_fractions = {1e-9, 0.5, 0.75, 0.999};
     },
     PASS},
    {"gear factor 0", [](race::RaceSpec& s) { s.tuning.gear_accel[4] = 0.0; }, TUNING},
    {"gear factor -0", [](race::RaceSpec& s) { s.tuning.gear_accel[0] = -0.0; }, TUNING},
    {"gear factor infinite", [](race::RaceSpec& s) { s.tuning.gear_accel[2] = INF; }, TUNING},
    {"no nitro charges at all", [](race::RaceSpec& s) { s.tuning.nitro_charges = 0; }, PASS},
    {"every nitro charge there is", [](race::RaceSpec& s) { s.tuning.nitro_charges = UINT32_MAX; },
     PASS},
    // Header.
    {"tick rate 1", [](race::RaceSpec& s) { s.tick_rate = 1; }, PASS},
    {"tick rate 1000", [](race::RaceSpec& s) { s.tick_rate = 1000; }, PASS},
    {"tick rate 0", [](race::RaceSpec& s) { s.tick_rate = 0; }, HEADER},
    {"tick rate 1001", [](race::RaceSpec& s) { s.tick_rate = 1001; }, HEADER},
    {"version 2", [](race::RaceSpec& s) { s.version = 2; }, HEADER},
    {"version 0", [](race::RaceSpec& s) { s.version = 0; }, HEADER},
    {"empty name", [](race::RaceSpec& s) { s.name.clear(); }, HEADER},
    {"one racer", [](race::RaceSpec& s) { s.two_racers = false; }, PASS},
    // Map.
    {"road half width 5", [](race::RaceSpec& s) { s.map.road_half_width = 5.0; }, MAP},
    {"scatter scale NaN", [](race::RaceSpec& s) { s.map.scatter_scale = NaN; }, MAP},
    {"fork period 9", [](race::RaceSpec& s) { s.map.fork_period = 9; }, MAP},
    {"style word with a capital", [](race::RaceSpec& s) { s.map.style = "Open"; }, MAP},
    {"style word normalisation replaces", [](race::RaceSpec& s) { s.map.style = "rail"; }, MAP},
    {"empty ground word", [](race::RaceSpec& s) { s.map.ground = ""; }, MAP},
    {"style guard", [](race::RaceSpec& s) { s.map.style = "guard"; }, PASS},
    {"fork chance -0", [](race::RaceSpec& s) { s.map.fork_chance = -0.0; }, PASS},
    // Priority: the tuning group before the header, the header before the map,
    // the map before the drawing.
    {"bad tuning and bad header",
     [](race::RaceSpec& s) {
       // A zero gear factor breaks the tuning and version 7 breaks the header; expecting TUNING
       // shows the tuning group is checked first.
       s.tuning.gear_accel[1] = 0.0;
       s.version = 7;
     },
     TUNING},
    {"bad header and bad map",
     [](race::RaceSpec& s) {
       // Both the header (empty name) and the map (half width 5) are broken; expecting HEADER puts
       // the header before the map.
       s.name.clear();
       s.map.road_half_width = 5.0;
     },
     HEADER},
    {"bad map and bad drawing",
     [](race::RaceSpec& s) {
       // The shoulder width of 7 is out of band and the drawing lacks a scale; the MAP answer
       // means the drawing is never read while the map fails.
       s.map.shoulder_width = 7.0;
       s.map_drawing = UNSCALED_DRAWING;
     },
     MAP},
    // Drawing.
    {"a valid drawing", [](race::RaceSpec& s) { s.map_drawing = RING_DRAWING; }, PASS},
    {"a drawing without a scale line", [](race::RaceSpec& s) { s.map_drawing = UNSCALED_DRAWING; },
     road_svg::MapImportError(road_svg::MapImportError::MissingScale{}).to_string()},
    {"an empty drawing", [](race::RaceSpec& s) { s.map_drawing = ""; },
     road_svg::MapImportError(road_svg::MapImportError::MissingScale{}).to_string()},
};

// Names each instance after its label so that a failing row can be picked out by name.
INSTANTIATE_TEST_SUITE_P(Cases, RaceSpecValidation, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // Every character that is not a letter or digit becomes '_', because
                           // gtest allows only those in names; for example, "fork chance -0"
                           // becomes "fork_chance__0". Two labels that differ only in punctuation
                           // would collide.
                           for (const char* c = info.param.what; *c; ++c) {
                             // The cast to unsigned char keeps std::isalnum defined for bytes
                             // above 127.
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// Pins the literal MissingScale text that the table above only compares through to_string().
TEST(RaceSpec, MissingScaleTextIsTheReadersOwn) {
  race::RaceSpec spec = couch();
  spec.map_drawing = UNSCALED_DRAWING;
  EXPECT_EQ(spec.validate(),
            "missing scale: add a <line id=\"scale:N\" x1= y1= x2= y2=> element whose drawn "
            "length spans N world units");
}

TEST(RaceSpec, DrawingCompilerRefusalsComeBackAsTheirDisplayText) {
  // A road that ends nowhere: the reader takes it, the compiler refuses it.
  race::RaceSpec spec = couch();
  // The fragment has no <svg> root, and its single 300-unit street has two free ends; the expected
  // message reports the end at the origin.
  spec.map_drawing = R"(<line id="scale:100" x1="0" y1="0" x2="100" y2="0"/>)"
                     R"(<path class="street" stroke-width="17" d="M 0 0 L 300 0"/>)";
  EXPECT_EQ(spec.validate(),
            "dead-end road at world (0.0, 0.0): every road end must meet another road \u2014 "
            "extend the stroke until the endpoints touch (within the junction merge radius) "
            "or delete the stub");
}

TEST(RaceSpec, CloneIsDeep) {
  race::RaceSpec spec = couch();
  spec.map_drawing = RING_DRAWING;
  // Deep copy: the edits below touch a string field, a string inside the map and the optional
  // drawing, which covers each kind of owned text the spec holds.
  race::RaceSpec copy = spec.clone();
  EXPECT_EQ(copy, spec);
  copy.name += "!";
  copy.map.ground = "canyon";
  copy.map_drawing->append(" ");
  // Each original field must still hold its couch value after the copy is edited; "desert" is the
  // ground the default couch map carries.
  EXPECT_EQ(spec.name, "live_couch_vs");
  EXPECT_EQ(spec.map.ground, "desert");
  EXPECT_EQ(*spec.map_drawing, RING_DRAWING);
}

}  // namespace race_spec_test
