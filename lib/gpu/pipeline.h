/*
 * Describes a render pipeline (vertex input, primitive, depth-stencil, multisample and optional
 * fragment state) and holds the created pipeline through a shared handle.
 */
#pragma once
// Render pipelines: every fixed-function state of a draw.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/binding.h"
#include "gpu/shader.h"
#include "gpu/types.h"

namespace gpu {

struct RenderPipelineImpl;

struct VertexState {
  ShaderModule module;
  std::string entry_point;
  std::vector<VertexBufferLayout> buffers;
};

struct FragmentState {
  ShaderModule module;
  std::string entry_point;
  std::vector<ColorTargetState> targets;
};

struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  VertexState vertex;
  PrimitiveState primitive;
  std::optional<DepthStencilState> depth_stencil;
  MultisampleState multisample;
  // Absent for depth-only pipelines (the shadow caster).
  std::optional<FragmentState> fragment;
};

// Copies of the handle share one RenderPipelineImpl. A default-constructed handle is empty and
// tests false.
class RenderPipeline {
 public:
  RenderPipeline() = default;
  explicit RenderPipeline(std::shared_ptr<RenderPipelineImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  // Equality is identity of the shared impl: two pipelines built from equal descriptors still
  // compare unequal.
  bool operator==(const RenderPipeline& other) const { return impl_ == other.impl_; }
  const std::shared_ptr<RenderPipelineImpl>& impl() const { return impl_; }
  const std::string& label() const;

 private:
  std::shared_ptr<RenderPipelineImpl> impl_;
};

}  // namespace gpu
