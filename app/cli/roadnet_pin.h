#pragma once
// The road-network pin: a headless regression check of the generated road
// network's pure functions and of a racer held on the rails at three step
// rates, written as one JSON document whose bytes stay the same from run to
// run as long as nothing regressed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "sim/racer.h"

namespace skorv_racer {

// One held-steering drive of the rail check.
struct RailRun {
  skorv_racer_sim::racer::RacerSim race;
  // The furthest the car's centre got beyond the road edge plus shoulder
  // (never below 0).
  double worst_overrun = 0.0;
  // Whether every step had a station window to measure against; a step
  // without one cannot show the car on the road, so the run is not contained.
  bool measured_every_step = true;
};

// A new network run (seed 31) at speed 100, driven for 12 s of steps of `dt`
// seconds with throttle, steer + and nitro held and no cops.
RailRun run_rail_containment(double dt);

// One line of the document's rail list.
struct RailLine {
  std::uint32_t hz = 0;
  double worst_overrun = 0.0;
  std::uint32_t hp = 0;
  bool byte_identical = false;
  bool contained = false;
};

// Every figure of the document.
struct RoadnetPin {
  bool graph_deterministic = false;
  std::uint64_t first_fork_block = 0;
  std::vector<std::uint64_t> forks_in_first_60_blocks;
  double secret_len = 0.0;
  double secret_half_width = 0.0;
  bool window_budget_ok = false;
  bool closing_branch_picks_secret_toward_merge = false;
  std::vector<RailLine> rail_containment;

  // All checks hold.
  bool passes() const;
};

// The figures, or nothing when no block from 1 to 399 forks.
std::optional<RoadnetPin> compute_roadnet_pin();

// The document, from its fixed template.
std::string roadnet_pin_document(const RoadnetPin& pin);

// Scientific notation with three digits after the point and a plain exponent:
// 0 is "0.000e0", 0.00125 is "1.250e-3".
std::string scientific_3(double v);

// The "--roadnet-pin" [OUT] door; returns the exit status.
int run_roadnet_pin(const Args& args);

}  // namespace skorv_racer
