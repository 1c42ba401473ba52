#pragma once
// The map lint: compiles a map drawing the way the game does, reports what it
// compiled into, and writes a top-down preview picture, so that a map author
// sees at once whether a drawing works and how it was read.
#include <string>

#include "cli/args.h"
#include "sim/authored_graph.h"
#include "sim/road_svg.h"

namespace skorv_racer {

inline constexpr const char* MAP_LINT_DEFAULT_PREVIEW = "target/map-lint-preview.png";

// The report of a compiled drawing: "map-lint: OK" and six more lines, the
// ramps listed after the last one; no final line feed.
std::string map_lint_report(const skorv_racer_sim::road_svg::RoadDrawing& drawing,
                            const skorv_racer_sim::road::AuthoredGraph& graph);

// Lints the drawing at `map_path` and writes its preview to `preview_path`
// (whose folder must exist). Returns the exit status: 0 written, 1 the
// drawing does not compile, 2 the drawing cannot be read or the preview not
// written.
int run_map_lint_files(const std::string& map_path, const std::string& preview_path);

// The "--map-lint" map.svg [out.png] door; returns the exit status (2 with
// the usage line when map.svg is missing).
int run_map_lint(const Args& args);

}  // namespace skorv_racer
