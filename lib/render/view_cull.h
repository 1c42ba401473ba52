#pragma once
// What one view draws of a list of props, worked out on the CPU: a prop
// wholly outside the view is left out, the opaque props keep their list
// order, and the see-through ones go far to near so that each blends over
// what lies behind it.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "render/prop.h"

namespace render_gpu::renderer {

// True when the prop's box as it stands, taken into the world by its model
// and grown by its hull width when it is outlined, lies wholly beyond one
// plane of the view of its view_proj: then it would colour no pixel. A box
// touching the view, or one whose numbers are not finite, is inside.
bool outside_view(const Prop& prop);

// One transparent prop's sort key with its input position.
struct DepthKey {
  size_t index = 0;
  float key = 0.0f;
};

// The depth of the prop's centre: clip z / clip w, or clip z alone when
// |clip w| is below 1e-9. Larger is farther.
float transparent_depth_key(const Prop& prop);

// Largest key first; equal keys keep their input order. NaN keys go after
// every number, in input order, so the order is total and the same every
// frame.
void sort_back_to_front(std::vector<DepthKey>& keys);

// Opaque props in input order and transparent ones far to near.
struct TransparentSplit {
  std::vector<const Prop*> opaque;
  std::vector<const Prop*> transparent;
};

// Nothing when no prop is transparent (the caller draws the list as
// opaque), otherwise the opaque props in input order and the transparent
// ones back to front. A NaN alpha counts as transparent.
std::optional<TransparentSplit> split_transparent(std::span<const Prop* const> props);

}  // namespace render_gpu::renderer
