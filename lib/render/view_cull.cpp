#include "render/view_cull.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace render_gpu::renderer {

namespace view_cull {

// m x p for a column-major 4 x 4 matrix.
std::array<float, 4> times(const std::array<float, 16>& m, const std::array<float, 4>& p) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) {
    out[r] = m[0 * 4 + r] * p[0] + m[1 * 4 + r] * p[1] + m[2 * 4 + r] * p[2] + m[3 * 4 + r] * p[3];
  }
  return out;
}

}  // namespace view_cull

float transparent_depth_key(const Prop& prop) {
  const std::array<float, 4> world =
      view_cull::times(prop.uniform.model, {prop.center[0], prop.center[1], prop.center[2], 1.0f});
  const std::array<float, 4> clip = view_cull::times(prop.uniform.view_proj, world);
  return std::fabs(clip[3]) < 1e-9f ? clip[2] : clip[2] / clip[3];
}

bool outside_view(const Prop& prop) {
  const std::array<float, 16>& m = prop.uniform.model;
  // Only an affine model keeps a box a box.
  if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return false;
  // The world box around the model box: the centre moved, each half size the
  // sum of the model axes' reach along it.
  const std::array<float, 4> centre =
      view_cull::times(m, {prop.center[0], prop.center[1], prop.center[2], 1.0f});
  const float grow = prop.outline ? std::fabs(prop.uniform.outline[0]) : 0.0f;
  std::array<float, 3> half{};
  for (int r = 0; r < 3; ++r) {
    half[r] = std::fabs(m[0 * 4 + r]) * prop.half_extent[0] +
              std::fabs(m[1 * 4 + r]) * prop.half_extent[1] +
              std::fabs(m[2 * 4 + r]) * prop.half_extent[2] + grow;
  }
  // Clip space holds -w <= x, y <= w and 0 <= z <= w. Each of these six
  // distances is linear over the box, so the box is beyond a plane when all
  // eight corners are; a small slack keeps a box lying on a plane inside
  // whatever the rounding of the vertex stage.
  bool beyond[6] = {true, true, true, true, true, true};
  for (int corner = 0; corner < 8; ++corner) {
    std::array<float, 4> p{};
    for (int a = 0; a < 3; ++a) p[a] = centre[a] + ((corner >> a) & 1 ? half[a] : -half[a]);
    p[3] = 1.0f;
    const std::array<float, 4> c = view_cull::times(prop.uniform.view_proj, p);
    const float slack = 1e-5f * std::fabs(c[3]);
    const float distance[6] = {c[3] + c[0], c[3] - c[0], c[3] + c[1],
                               c[3] - c[1], c[2],        c[3] - c[2]};
    for (int plane = 0; plane < 6; ++plane) {
      // A NaN distance is not beyond.
      if (!(distance[plane] < -slack)) beyond[plane] = false;
    }
  }
  return std::any_of(std::begin(beyond), std::end(beyond), [](bool b) { return b; });
}

void sort_back_to_front(std::vector<DepthKey>& keys) {
  // A strict weak order: numbers by key, largest first; NaN after every
  // number and equal to other NaNs. The stable sort keeps input order among
  // equals.
  std::stable_sort(keys.begin(), keys.end(), [](const DepthKey& a, const DepthKey& b) {
    const bool a_nan = std::isnan(a.key);
    const bool b_nan = std::isnan(b.key);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.key > b.key;
  });
}

std::optional<TransparentSplit> split_transparent(std::span<const Prop* const> props) {
  const bool any =
      std::any_of(props.begin(), props.end(), [](const Prop* p) { return !(p->alpha >= 1.0f); });
  if (!any) return std::nullopt;
  TransparentSplit split;
  std::vector<DepthKey> keys;
  for (size_t i = 0; i < props.size(); ++i) {
    if (props[i]->alpha >= 1.0f) {
      split.opaque.push_back(props[i]);
    } else {
      keys.push_back({i, transparent_depth_key(*props[i])});
    }
  }
  sort_back_to_front(keys);
  split.transparent.reserve(keys.size());
  for (const DepthKey& k : keys) split.transparent.push_back(props[k.index]);
  return split;
}

}  // namespace render_gpu::renderer
