#pragma once
#include <cstddef>

namespace skorv_racer {

// A headless rival race on a map preset (clamped to the last), its progress
// printed; stands in for the menu until the menu lands. Returns exit status 0.
int run_standin_race(std::size_t map);

}  // namespace skorv_racer
