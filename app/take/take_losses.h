#pragma once
// The book of what a take lost on the way: each kind of loss counted in the
// order first seen, so that a damaged recording never counts as a success,
// and the verdict's text of it.
#include <string>

#include "take/take_outputs.h"
#include "take/take_script.h"

namespace app {

// Counts one loss of `kind`.
void note_loss(TakeState& take, const std::string& kind);

// Says what was lost ("take: {line}") and counts it.
void report_loss(TakeState& take, const TakeLoss& loss);

// "kind; kind (N times); ...", for the FAIL line.
std::string loss_text(const TakeState& take);

}  // namespace app
