#include "cli/racer_door.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "services/echo_text.h"
#include "sim/authored_graph.h"
#include "take/text_input.h"

namespace skorv_racer {

int run_couch_door(const Args& args, PendingTake& take) {
  // The couch race runs on the presets only; a drawing it would not show
  // must not pass without a word.
  if (has_flag(args, "--map-file")) {
    std::fputs(
        "usage: --racer-vs [--map N] \xE2\x80\x94 the couch race runs on the presets; "
        "--map-file is for --racer\n",
        stderr);
    return 2;
  }
  return launch(app::LAUNCH_COUCH, app::LaunchPayload{map_index(args), nullptr, {}}, take);
}

int run_racer_door(const Args& args, PendingTake& take) {
  const std::optional<std::string> path = arg_after(args, "--map-file");
  if (!path) {
    return launch(app::LAUNCH_RACER, app::LaunchPayload{map_index(args), nullptr, {}}, take);
  }
  // Bounded and refusing FIFOs and devices, so a stray path cannot hang the
  // start or read forever.
  auto text = app::read_text_file(*path, MAP_FILE_MAX_BYTES);
  if (!text.ok()) {
    std::fprintf(stderr, "--map-file: cannot read %s: %s\n", app::escaped(*path).c_str(),
                 text.error().c_str());
    return 2;
  }
  auto graph = skorv_racer_sim::road::AuthoredGraph::from_svg(*text);
  if (!graph.ok()) {
    std::fprintf(stderr, "--map-file: %s\n", app::escaped(graph.error().to_string()).c_str());
    return 1;
  }
  return launch(
      app::LAUNCH_AUTHORED,
      app::LaunchPayload{
          2, std::make_shared<const skorv_racer_sim::road::AuthoredGraph>(std::move(*graph)),
          std::filesystem::path(*path).filename().string()},
      take);
}

}  // namespace skorv_racer
