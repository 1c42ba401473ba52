/*
 * Declares the handle types for bind-group layouts, bind groups and pipeline layouts, and the
 * descriptors that Device takes to create them. Each handle only wraps a shared pointer to its
 * impl. Copies therefore share one object, a default-constructed handle is empty and tests false,
 * and the underlying Vulkan object lives until the last copy goes.
 */
#pragma once
// Bind-group layouts, bind groups and pipeline layouts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/buffer.h"
#include "gpu/texture.h"
#include "gpu/types.h"

namespace gpu {

struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineLayoutImpl;

struct BindGroupLayoutDescriptor {
  std::string label;
  // Entries may come in any order; the created layout keeps them sorted by binding.
  std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
 public:
  BindGroupLayout() = default;
  explicit BindGroupLayout(std::shared_ptr<BindGroupLayoutImpl> impl) : impl_(std::move(impl)) {}
  // False only for an empty, default-constructed handle; the creation functions reject such
  // handles.
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<BindGroupLayoutImpl>& impl() const { return impl_; }
  const std::string& label() const;
  const std::vector<BindGroupLayoutEntry>& entries() const;

 private:
  std::shared_ptr<BindGroupLayoutImpl> impl_;
};

// One resource of a bind group: a buffer range, a texture view or a sampler.
struct BindGroupEntry {
  uint32_t binding = 0;
  // create_bind_group reads only the field that matches the layout entry's type and ignores the
  // others.
  Buffer buffer;
  // Offset and size apply only to buffers. The default kWholeSize takes the rest of the buffer
  // after offset.
  uint64_t offset = 0;
  uint64_t size = kWholeSize;
  TextureView texture_view;
  Sampler sampler;

  static BindGroupEntry of_buffer(uint32_t binding, Buffer buffer, uint64_t offset = 0,
                                  uint64_t size = kWholeSize) {
    BindGroupEntry e;
    e.binding = binding;
    e.buffer = std::move(buffer);
    e.offset = offset;
    e.size = size;
    return e;
  }
  static BindGroupEntry of_view(uint32_t binding, TextureView view) {
    BindGroupEntry e;
    e.binding = binding;
    e.texture_view = std::move(view);
    return e;
  }
  static BindGroupEntry of_sampler(uint32_t binding, Sampler sampler) {
    BindGroupEntry e;
    e.binding = binding;
    e.sampler = std::move(sampler);
    return e;
  }
};

struct BindGroupDescriptor {
  std::string label;
  BindGroupLayout layout;
  // Needs exactly one entry for each binding in the layout, in any order.
  std::vector<BindGroupEntry> entries;
};

class BindGroup {
 public:
  BindGroup() = default;
  explicit BindGroup(std::shared_ptr<BindGroupImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<BindGroupImpl>& impl() const { return impl_; }
  const std::string& label() const;

 private:
  std::shared_ptr<BindGroupImpl> impl_;
};

struct PipelineLayoutDescriptor {
  std::string label;
  // A layout's position in this list is its set number in the Vulkan pipeline layout.
  std::vector<BindGroupLayout> bind_group_layouts;
};

class PipelineLayout {
 public:
  PipelineLayout() = default;
  explicit PipelineLayout(std::shared_ptr<PipelineLayoutImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<PipelineLayoutImpl>& impl() const { return impl_; }
  const std::string& label() const;

 private:
  std::shared_ptr<PipelineLayoutImpl> impl_;
};

}  // namespace gpu
