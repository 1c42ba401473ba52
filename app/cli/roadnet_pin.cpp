/*
 * Builds the road-network pin in four steps. First, the generated graph's pure functions are each
 * called twice and the results compared. Second, a search finds the first block with a secret
 * edge, which anchors the window and merge checks. Third, a rail drive is run twice at each of
 * three step rates and the two races are compared with eq. Fourth, the closing branch is queried
 * near the first merge. roadnet_pin_document turns the figures into JSON text in a fixed key order
 * with its own number formatting. run_roadnet_pin writes that file before judging passes(), so a
 * regressed run still leaves the document to read.
 */
#include "cli/roadnet_pin.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/result_line.h"
#include "contract/fatal.h"
#include "services/output_file.h"
#include "sim/graph_source.h"
#include "sim/map_spec.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"

namespace skorv_racer {
namespace {

namespace fs = std::filesystem;
namespace road = skorv_racer_sim::road;
using skorv_racer_sim::racer::GroundVehicleTuning;
using skorv_racer_sim::racer::RacerInput;
using skorv_racer_sim::racer::RacerSim;
using skorv_racer_sim::racer::RunState;

// Blocks 0 to 23 are each queried twice by graph_is_deterministic.
constexpr std::uint64_t DETERMINISM_BLOCKS = 24;
constexpr std::uint64_t FORK_SEARCH_END = 400;
constexpr std::uint64_t FORK_LIST_END = 60;
// A fixed figure, not measured: shortcut_saving is this minus the measured secret length, so a
// secret of 700 gives 200.000.
constexpr double MAIN_LEN_BETWEEN_MERGES = 900.0;
// The exact station count a full window must hold; window_full fails on more as well as on fewer.
constexpr std::size_t WINDOW_STATIONS = 117;
// Only printed in the document; no check reads it.
constexpr std::size_t MULTI_WINDOW_CEILING = 702;
constexpr double FAR_WINDOW_DISTANCE = 3200.0;
constexpr std::uint64_t RAIL_SEED = 31;
constexpr double RAIL_START_SPEED = 100.0;
constexpr double RAIL_DRIVE_SECONDS = 12.0;
// An overrun up to this much still counts as contained, so rounding noise at the road edge does
// not fail the run.
constexpr double CONTAINMENT_TOLERANCE = 1e-9;
constexpr std::uint32_t RAIL_RATES[] = {30, 60, 120};

std::string decimals(double v, int places) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return buf;
}

const char* boolean(bool b) {
  return b ? "true" : "false";
}

// Because of the `same &&` chaining, once one pair differs no later pair is computed; the window
// around the origin cursor is compared last.
bool graph_is_deterministic() {
  bool same = true;
  for (std::uint64_t k = 0; k < DETERMINISM_BLOCKS; ++k) {
    same = same && road::main_edge(k) == road::main_edge(k);
    same = same && road::secret_edge(k) == road::secret_edge(k);
    same = same && road::fork_billboards(k) == road::fork_billboards(k);
  }
  const road::RouteCursor origin{};
  return same && road::GraphWindow::around(origin) == road::GraphWindow::around(origin);
}

bool window_full(const road::RouteCursor& cursor) {
  return road::GraphWindow::around(cursor).stations.size() == WINDOW_STATIONS;
}

}  // namespace

RailRun run_rail_containment(double dt) {
  RailRun run{RacerSim::new_network(RAIL_SEED)};
  RacerSim& race = run.race;
  race.car.speed = RAIL_START_SPEED;
  // The step count is floored, so a quotient that lands just under a whole number drops one step
  // rather than overshooting 12 s.
  const auto steps = static_cast<std::uint64_t>(std::floor(RAIL_DRIVE_SECONDS / dt));
  const GroundVehicleTuning tuning{};
  const RacerInput input{.throttle = true, .left = true, .nitro = true};
  for (std::uint64_t i = 0; i < steps; ++i) {
    // No cop ever takes part: the check is about the road, not the chase.
    race.heat.cops.clear();
    // Emptied before every step, so the tracks list stays the same size as the empty cop list.
    race.cop_tracks.clear();
    race.advance(tuning, 0.0, input, dt);
    // A network race that lost its network cannot be measured against stations, so the run aborts
    // rather than reporting a figure.
    if (!race.network) skorv3d_contract::fatal("network run");
    const road::GraphWindow& window = race.network->window;
    if (window.stations.empty()) {
      // The step still advanced; only its measurement is skipped, and contained can no longer
      // hold.
      run.measured_every_step = false;
      continue;
    }
    const road::RouteStation& s = window.stations[window.nearest_station(race.car.x, race.car.z)];
    // The station's y serves as the world z, and the distance is the car's offset across the
    // station heading. For heading 0, a station at (0, 0) and the car at x 5, z 3, side is |3·1 −
    // 5·0| = 3. With half width 2 and shoulder 0.5, the overrun is 0.5.
    const double side = std::fabs((race.car.z - s.y) * std::cos(s.heading) -
                                  (race.car.x - s.x) * std::sin(s.heading));
    const double overrun = side - (s.half_width + window.shoulder);
    // worst_overrun starts at 0, so a car always inside leaves it at 0. fmax also skips a NaN
    // overrun.
    run.worst_overrun = std::fmax(run.worst_overrun, overrun);
  }
  return run;
}

bool RoadnetPin::passes() const {
  // Requires one line per rate in RAIL_RATES, so an empty or short rail list fails even though the
  // loop over it would pass.
  bool contained = rail_containment.size() == std::size(RAIL_RATES);
  for (const RailLine& line : rail_containment) contained = contained && line.contained;
  return graph_deterministic && window_budget_ok && contained &&
         closing_branch_picks_secret_toward_merge;
}

std::optional<RoadnetPin> compute_roadnet_pin() {
  RoadnetPin pin;
  pin.graph_deterministic = graph_is_deterministic();

  std::optional<std::uint64_t> first_fork;
  // Block 0 is never tried; the search stops at the first block whose secret_edge has a value.
  for (std::uint64_t k = 1; k < FORK_SEARCH_END && !first_fork; ++k) {
    if (road::secret_edge(k)) first_fork = k;
  }
  if (!first_fork) return std::nullopt;
  pin.first_fork_block = *first_fork;
  const road::RouteEdge secret = *road::secret_edge(*first_fork);
  pin.secret_len = secret.length;
  pin.secret_half_width = secret.half_width;
  // Lists every forking block from 1 to 59, independent of where the first fork was found.
  for (std::uint64_t k = 1; k < FORK_LIST_END; ++k) {
    if (road::secret_edge(k)) pin.forks_in_first_60_blocks.push_back(k);
  }

  const road::RouteCursor origin{};
  // Three cursors are checked: the origin, the origin advanced 3200, and a cursor at half the
  // secret edge's length in the first fork block.
  pin.window_budget_ok = window_full(origin) &&
                         window_full(road::cursor_advance(origin, FAR_WINDOW_DISTANCE)) &&
                         window_full(road::RouteCursor{pin.secret_len / 2.0, *first_fork, 1});

  for (const std::uint32_t hz : RAIL_RATES) {
    const double dt = 1.0 / static_cast<double>(hz);
    const RailRun a = run_rail_containment(dt);
    // A second identical run; byte_identical compares the two final races with eq.
    const RailRun b = run_rail_containment(dt);
    RailLine line;
    line.hz = hz;
    line.worst_overrun = a.worst_overrun;
    // The figures come from the first run only; the second is used just for the comparison.
    line.hp = a.race.hit_points;
    line.byte_identical = a.race.eq(b.race);
    // Containment needs all five of these: every step measured, overrun within tolerance, the race
    // still Running, no hit point lost, and both runs equal.
    line.contained = a.measured_every_step && a.worst_overrun <= CONTAINMENT_TOLERANCE &&
                     a.race.run_state == RunState::Running &&
                     a.race.hit_points == skorv_racer_sim::racer::START_HIT_POINTS &&
                     line.byte_identical;
    pin.rail_containment.push_back(line);
  }

  // The secret edge of the first fork merges back where block first + 2 begins.
  const road::RoadSegment merge =
      road::segment_at(road::BLOCK_SEGMENTS * *first_fork + 2 * road::BLOCK_SEGMENTS).first;
  // The second preset's ramp density, clamped to 0..1 so an out-of-range preset value cannot reach
  // the graph. at(1) throws if there are fewer than two presets.
  const double density = std::clamp(road::map_presets().at(1).second.ramp_density, 0.0, 1.0);
  const road::NetworkGraph network(density);
  pin.closing_branch_picks_secret_toward_merge =
      network.closing_branch(*first_fork, merge.x, merge.y).kind == 1;
  return pin;
}

std::string scientific_3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3e", v);
  std::string text = buf;
  const std::size_t e = text.find('e');
  // A value such as 1500 prints as "1.500e+03"; the sign is then split off and the exponent's
  // leading zeros are stripped, giving "1.500e3".
  if (e == std::string::npos) return text;  // inf or nan
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  bool negative = false;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.erase(0, 1);
  }
  const std::size_t digit = exponent.find_first_not_of('0');
  exponent = digit == std::string::npos ? "0" : exponent.substr(digit);
  // An all-zero exponent becomes "0" and drops any minus sign.
  if (exponent == "0") negative = false;
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

// Every key line is appended with a trailing comma, so rail_containment is appended by hand as the
// last key to keep the JSON valid. An empty fork list prints as "[]".
std::string roadnet_pin_document(const RoadnetPin& pin) {
  std::string forks = "[";
  for (std::size_t i = 0; i < pin.forks_in_first_60_blocks.size(); ++i) {
    if (i > 0) forks += ", ";
    forks += std::to_string(pin.forks_in_first_60_blocks[i]);
  }
  forks += "]";
  std::string rails;
  for (std::size_t i = 0; i < pin.rail_containment.size(); ++i) {
    const RailLine& r = pin.rail_containment[i];
    if (i > 0) rails += ",\n    ";
    rails += "{\"hz\": " + std::to_string(r.hz) +
             ", \"worst_overrun\": " + scientific_3(r.worst_overrun) +
             ", \"hp\": " + std::to_string(r.hp) +
             ", \"byte_identical\": " + boolean(r.byte_identical) +
             ", \"contained\": " + boolean(r.contained) + "}";
  }
  std::string doc = "{\n";
  auto key = [&](const char* name, const std::string& value) {
    doc += "  \"" + std::string(name) + "\": " + value + ",\n";
  };
  key("scenario", "\"arc-b-roadnet\"");
  key("graph_deterministic", boolean(pin.graph_deterministic));
  key("first_fork_block", std::to_string(pin.first_fork_block));
  key("forks_in_first_60_blocks", forks);
  key("main_len_between_merges", decimals(MAIN_LEN_BETWEEN_MERGES, 3));
  key("secret_len", decimals(pin.secret_len, 3));
  key("shortcut_saving", decimals(MAIN_LEN_BETWEEN_MERGES - pin.secret_len, 3));
  key("secret_half_width", decimals(pin.secret_half_width, 1));
  key("main_half_width", decimals(road::MAIN_HALF_WIDTH, 1));
  key("window_stations", std::to_string(WINDOW_STATIONS));
  key("multi_window_ceiling", std::to_string(MULTI_WINDOW_CEILING));
  key("window_budget_ok", boolean(pin.window_budget_ok));
  key("closing_branch_picks_secret_toward_merge",
      boolean(pin.closing_branch_picks_secret_toward_merge));
  doc += "  \"rail_containment\": [\n    " + rails + "\n  ]\n}\n";
  return doc;
}

int run_roadnet_pin(const Args& args) {
  // The banner goes through put_out so that a failed write of it is caught by checked_report
  // later.
  put_out("== render-gpu \xE2\x80\x94 Arc B road-network pin harness ==\n");
  const std::string out = arg_after(args, "--roadnet-pin").value_or("target/roadnet-pin.json");

  const std::optional<RoadnetPin> pin = compute_roadnet_pin();
  // The message's 400 matches FORK_SEARCH_END.
  if (!pin) return result_fail("no fork generated in the first 400 blocks");
  const std::string doc = roadnet_pin_document(*pin);

  const fs::path parent = fs::path(out).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return result_fail("create " + parent.string() + ": " + ec.message());
  }
  // replace_file returns a reason only on failure.
  if (auto why = app::files::replace_file(out, doc))
    return result_fail("write " + out + ": " + *why);

  // Judged after the write, so the document that shows the regression is on disk.
  if (!pin->passes()) return result_fail("a road-network pin regressed (see " + out + ").");
  return result_pass("wrote road-network pin to " + out + ".");
}

}  // namespace skorv_racer
