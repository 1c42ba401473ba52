#pragma once
// The map lint's top-down picture of a compiled map: roads, ramps and the
// junctions where three or more roads meet, painted on the CPU as filled
// discs into a 1024-pixel-wide RGBA raster.
#include <array>
#include <cstdint>
#include <vector>

#include "render/rgba_image.h"
#include "sim/authored_graph.h"

namespace skorv_racer::map_preview {

inline constexpr std::uint32_t WIDTH = 1024;
inline constexpr std::uint32_t MIN_HEIGHT = 64;
inline constexpr std::uint32_t MAX_HEIGHT = 4096;
inline constexpr double MARGIN = 24.0;

using Color = std::array<std::uint8_t, 4>;
inline constexpr Color BACKGROUND = {24, 24, 28, 255};
inline constexpr Color RING_ROAD = {78, 140, 220, 255};
inline constexpr Color STREET = {208, 208, 208, 255};
inline constexpr Color RAMP = {235, 150, 40, 255};
inline constexpr Color JUNCTION_3 = {235, 180, 60, 255};
inline constexpr Color JUNCTION_4 = {235, 90, 70, 255};

// Paints every pixel whose centre lies inside the disc (centre (cx, cy), radius
// r, in pixels) with the colour, overwriting what is there. The raster is
// WIDTH x height, 4 bytes per pixel, rows top to bottom. A disc with a
// coordinate or radius that is not finite paints nothing, and one reaching
// past the raster is clipped.
void stamp_disc(std::vector<std::uint8_t>& raster, std::uint32_t height, const Color& color,
                double cx, double cy, double r);

// How drawing points land in the picture: column s (x - min_x) + 24, row
// s (y - min_y) + 24.
struct Placement {
  double min_x = 0.0;
  double min_y = 0.0;
  double scale = 1.0;
  std::uint32_t height = MIN_HEIGHT;
};

// The placement of a graph: the box around the start and end points of every
// forward edge's pieces (pieces taken as straight runs along their start
// heading), fitted to 976 pixels across, and the picture's height for it,
// 64..4096. A graph with no finite piece gets the box of the origin alone.
Placement place_graph(const skorv_racer_sim::road::AuthoredGraph& graph);

// The whole preview of a graph.
render_gpu::RgbaImage render_preview(const skorv_racer_sim::road::AuthoredGraph& graph);

}  // namespace skorv_racer::map_preview
