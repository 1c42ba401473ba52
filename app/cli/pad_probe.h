#pragma once
// The pad probe: a console check of the gamepad path. It opens the pad source
// the way the game does, lists the connected pads by name, then prints the
// merged pad state each time it changes, so that someone moving the sticks
// sees exactly what the game would read.
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "render/gamepad.h"

namespace skorv_racer {

// "L(+x,+y) R(+x,+y) L2 t R2 t cross c square s", then " [no pad]" when no
// pad is connected.
std::string pad_state_line(const render_gpu::gamepad::PadSnapshot& s);

// The probe on an open pad source for `span`, writing to `out`. Returns
// whether a connected pad was seen.
bool probe_pads(render_gpu::gamepad::PadSource& source, std::chrono::milliseconds span,
                std::FILE* out);

// The "--pad-probe" door: 10 s of probing, then PASS when a pad was seen,
// else SKIP. Never fails; returns the exit status 0.
int run_pad_probe(const Args& args);

}  // namespace skorv_racer
