#pragma once
// The CRT pass's geometry on the CPU: which point of the tube each frame pixel
// shows through the curved glass, and back. The pass draws the frame by
// looking up, for every pixel, the tube point behind the glass; the pointer
// of a player clicking the frame goes the same way, so that a click lands on
// what is drawn under it. Mirrors shaders/crt.glsl; the two change together.
#include <optional>

#include "render/crt.h"

namespace render_gpu::crt {

struct GlassPoint {
  double x = 0.0;
  double y = 0.0;
};

// The part of the CRT block that moves the picture: the frame size in
// pixels, the bezel and corner fractions of the shorter edge, the barrel
// curvature, the vertical roll (tube uv) and the power-on opening.
struct CrtGlass {
  double width = 1.0;
  double height = 1.0;
  double bezel = 0.0;
  double curve = 0.0;
  double corner = 0.0;
  double roll = 0.0;
  double open = 1.0;

  static CrtGlass from_uniforms(const CrtUniforms& block);
};

// The tube point (uv, 0..1 with y down) that the pass shows at frame
// position `px` (pixels, pixel centres at half-integers); none on the bezel
// and on the dark glass around a picture that does not fill it.
std::optional<GlassPoint> tube_at_frame(const CrtGlass& glass, GlassPoint px);

// Where on the frame the tube point `uv` shows (the inverse of
// tube_at_frame); none when the glass hides it.
std::optional<GlassPoint> frame_at_tube(const CrtGlass& glass, GlassPoint uv);

}  // namespace render_gpu::crt
