// The map lint on the drawings that once kept it busy for hours: a ring one
// unit wide and 200 or 40,000 long, whose few runs cover the whole picture
// with discs thousands of pixels across, and a stroke wide enough to reach
// past any picture, which the reader now refuses. Each must lint (read,
// compile, report, preview) well inside half a second.
//
// Then the drawings that once kept it busy for minutes, each inside every
// limit the reader and the compiler set: tiny wide drawings scaled up to the
// whole picture, so that every one of their many pieces covers nearly all of
// it. Each must lint in about a second, as must the worst drawing of each
// hostile family the drawing budget takes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/map_lint.h"
#include "cli/map_preview.h"
#include "sim/authored_graph.h"
#include "sim/road_svg.h"
#include "sim/tests/hostile_drawings.h"

namespace map_lint_worst_bench {

namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;

std::string slim_ring(const std::string& length, const std::string& stroke) {
  return R"(<svg><line id="scale:1" x1="0" y1="0" x2="1" y2="0"/>)"
         R"(<path class="ring" stroke-width=")" +
         stroke + R"(" d="M 0 0 L 0 )" + length + " L 1 " + length + R"( L 1 0 z"/></svg>)";
}

std::string drawing(const std::string& paths) {
  return R"(<svg><line id="scale:1" x1="0" y1="0" x2="1" y2="0"/>)" + paths + "</svg>";
}

std::string path(const char* kind, const char* stroke, const std::string& d) {
  return std::string(R"(<path class=")") + kind + R"(" stroke-width=")" + stroke + R"(" d=")" + d +
         R"("/>)";
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// A ring of three curves, width 200, inside a 2 x 8.4 box.
std::string wide_three_curves() {
  return drawing(path("ring", "200", "M 0 0 C 2 0 2 8.4 1 8.4 C 0 8.4 0 4 0 2 C 0 1 0 0 0 0 z"));
}

// A ring of `curves` curves, width 200, up and down the same 2 x 8.4 box.
std::string wide_up_and_down(int curves) {
  std::string d = "M 0 0";
  for (int i = 0; i < curves; ++i) d += i % 2 == 0 ? " C 2 0 2 8.4 0 8.4" : " C 2 8.4 2 0 0 0";
  return drawing(path("ring", "200", d + " z"));
}

// A width-200 ring zig-zagging 12 units across, half a unit up per point.
std::string wide_zig_zag(int points) {
  std::string d = "M 0 0";
  for (int i = 1; i < points; ++i) d += " L " + std::to_string(i % 2 ? 12 : 0) + " " + num(i * 0.5);
  return drawing(path("ring", "200", d + " z"));
}

// A roundabout of radius 50 with `spokes` spokes out to a second ring of
// radius 66, every road 199.9 wide and every arc six curves.
std::string wide_roundabout(int spokes) {
  const double pi = std::acos(-1.0);
  auto arc = [&](double r, double a0, double a1, const char* kind) {
    std::string d = "M " + num(r * std::cos(a0)) + " " + num(r * std::sin(a0));
    for (int k = 0; k < 6; ++k) {
      const double b0 = a0 + (a1 - a0) * k / 6;
      const double b1 = a0 + (a1 - a0) * (k + 1) / 6;
      const double h = 4.0 / 3.0 * std::tan((b1 - b0) / 4) * r;
      d += " C " + num(r * std::cos(b0) - h * std::sin(b0)) + " " +
           num(r * std::sin(b0) + h * std::cos(b0)) + " " +
           num(r * std::cos(b1) + h * std::sin(b1)) + " " +
           num(r * std::sin(b1) - h * std::cos(b1)) + " " + num(r * std::cos(b1)) + " " +
           num(r * std::sin(b1));
    }
    return path(kind, "199.9", d);
  };
  std::string paths;
  for (int i = 0; i < spokes; ++i) {
    const double a0 = 2 * pi * i / spokes;
    const double a1 = 2 * pi * (i + 1) / spokes;
    paths += arc(50, a0, a1, "ring");
    paths += path("street", "199.9",
                  "M " + num(50 * std::cos(a0)) + " " + num(50 * std::sin(a0)) + " L " +
                      num(66 * std::cos(a0)) + " " + num(66 * std::sin(a0)));
    paths += arc(66, a0, a1, "street");
  }
  return drawing(paths);
}

void lint(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    const auto drawing = road_svg::parse_road_svg(text);
    if (!drawing) {
      benchmark::DoNotOptimize(drawing.error().to_string());
      continue;
    }
    const auto graph = road::AuthoredGraph::build(*drawing);
    if (!graph) {
      benchmark::DoNotOptimize(graph.error().to_string());
      continue;
    }
    benchmark::DoNotOptimize(skorv_racer::map_lint_report(*drawing, *graph));
    benchmark::DoNotOptimize(skorv_racer::map_preview::render_preview(*graph).pixels.data());
  }
}

void BM_MapLintSlimRing200(benchmark::State& state) {
  lint(state, slim_ring("200", "6"));
}
BENCHMARK(BM_MapLintSlimRing200)->Unit(benchmark::kMillisecond);

void BM_MapLintSlimRing40000(benchmark::State& state) {
  lint(state, slim_ring("40000", "6"));
}
BENCHMARK(BM_MapLintSlimRing40000)->Unit(benchmark::kMillisecond);

void BM_MapLintHugeStroke(benchmark::State& state) {
  lint(state, slim_ring("200", "1e300"));
}
BENCHMARK(BM_MapLintHugeStroke)->Unit(benchmark::kMillisecond);

// Ten width-200 rings of about 84,000 points each, one a unit, serpentine in
// columns ten units apart, joined by streets: near the drawing size limit,
// every one of the 841,000 pieces some 66 pixels across.
std::string many_wide_pieces() {
  std::string paths;
  for (int i = 0; i < 10; ++i) {
    const int x0 = i * 300;
    std::string d = "M " + std::to_string(x0) + " 0";
    for (int c = 0; c < 29; ++c) {
      const std::string x = std::to_string(x0 + c * 10);
      for (int k = 0; k < 2900; ++k) {
        d += " L " + x + " " + std::to_string(c % 2 == 0 ? k : 2899 - k);
      }
    }
    d += " L " + std::to_string(x0 + 280) + " 2950 L " + std::to_string(x0) + " 2950 z";
    paths += path("ring", "200", d);
    if (i + 1 < 10) {
      paths += path("street", "20",
                    "M " + std::to_string(x0) + " 0 L " + std::to_string(x0 + 300) + " 0");
    }
  }
  return drawing(paths);
}

// The same for a drawing that must be accepted, or the figure means nothing.
void lint_accepted(benchmark::State& state, const std::string& text) {
  const auto graph = road::AuthoredGraph::from_svg(text);
  if (!graph) {
    state.SkipWithError(graph.error().to_string().c_str());
    return;
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  lint(state, text);
}

void BM_MapLintWideThreeCurves(benchmark::State& state) {
  lint_accepted(state, wide_three_curves());
}
BENCHMARK(BM_MapLintWideThreeCurves)->Unit(benchmark::kMillisecond);

void BM_MapLintWideUpAndDown255(benchmark::State& state) {
  lint_accepted(state, wide_up_and_down(255));
}
BENCHMARK(BM_MapLintWideUpAndDown255)->Unit(benchmark::kMillisecond);

void BM_MapLintWideZigZag5939(benchmark::State& state) {
  lint_accepted(state, wide_zig_zag(5939));
}
BENCHMARK(BM_MapLintWideZigZag5939)->Unit(benchmark::kMillisecond);

void BM_MapLintWideRoundabout(benchmark::State& state) {
  lint_accepted(state, wide_roundabout(12));
}
BENCHMARK(BM_MapLintWideRoundabout)->Unit(benchmark::kMillisecond);

// Argument: the family, by its index in sim_test::hostile_families().
void BM_MapLintWorstAccepted(benchmark::State& state) {
  const std::vector<sim_test::HostileFamily> families = sim_test::hostile_families();
  const sim_test::HostileFamily& family = families.at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(std::string(family.name));
  lint_accepted(state, family.inside);
}
BENCHMARK(BM_MapLintWorstAccepted)
    ->DenseRange(0, static_cast<int>(sim_test::hostile_families().size()) - 1)
    ->Unit(benchmark::kMillisecond);

// The preview alone: the compile of so large a drawing is the importer's.
void BM_MapPreviewManyWidePieces(benchmark::State& state) {
  const auto graph = road::AuthoredGraph::from_svg(many_wide_pieces());
  if (!graph) {
    state.SkipWithError(graph.error().to_string().c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(skorv_racer::map_preview::render_preview(*graph).pixels.data());
  }
}
BENCHMARK(BM_MapPreviewManyWidePieces)->Unit(benchmark::kMillisecond);

}  // namespace map_lint_worst_bench
