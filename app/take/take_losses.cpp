/*
 * Counts a take's losses by kind in the order first seen: report_loss prints a line and counts it
 * through note_loss, and loss_text joins the counts for the FAIL line.
 */
#include "take/take_losses.h"

#include <cstdio>

namespace app {

// A linear scan, so a repeated kind only raises its count and keeps its first place.
void note_loss(TakeState& take, const std::string& kind) {
  for (auto& [k, count] : take.losses)
    if (k == kind) {
      ++count;
      return;
    }
  take.losses.emplace_back(kind, 1);
}

void report_loss(TakeState& take, const TakeLoss& loss) {
  std::fprintf(stderr, "take: %s\n", loss.line.c_str());
  note_loss(take, loss.kind);
}

std::string loss_text(const TakeState& take) {
  std::string text;
  for (const auto& [kind, count] : take.losses) {
    if (!text.empty()) text += "; ";
    text += kind;
    if (count > 1) text += " (" + std::to_string(count) + " times)";
  }
  return text;
}

}  // namespace app
