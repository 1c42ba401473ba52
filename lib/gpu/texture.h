/*
 * Declares three handle classes, Texture, TextureView and Sampler, each a thin wrapper over a
 * shared pointer to an implementation object that is only named here. Copying a handle shares that
 * object rather than making a new one. A default-built handle holds nothing and tests false. Views
 * are made through Texture::create_view, which reports failure through Result.
 */
#pragma once
// Textures, their views and samplers.
#include <cstdint>
#include <memory>
#include <string>

#include "gpu/gpu_result.h"
#include "gpu/types.h"

namespace gpu {

struct TextureImpl;
struct TextureViewImpl;
struct SamplerImpl;

class TextureView;

// A reference-counted texture. New textures read as zeros (depth 0).
class Texture {
 public:
  Texture() = default;
  explicit Texture(std::shared_ptr<TextureImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  // True only when both handles share one impl object, so two textures built from identical
  // descriptors still compare unequal.
  bool operator==(const Texture& other) const { return impl_ == other.impl_; }
  const std::shared_ptr<TextureImpl>& impl() const { return impl_; }

  const std::string& label() const;
  Extent3d size() const;
  uint32_t width() const { return size().width; }
  uint32_t height() const { return size().height; }
  TextureFormat format() const;
  TextureUsage usage() const;
  uint32_t sample_count() const;
  uint32_t mip_level_count() const;

  // The default descriptor asks for the texture's own format, a D2 view, all aspects, and every
  // mip level and array layer.
  Result<TextureView> create_view(const TextureViewDescriptor& descriptor = {}) const;

 private:
  std::shared_ptr<TextureImpl> impl_;
};

class TextureView {
 public:
  TextureView() = default;
  explicit TextureView(std::shared_ptr<TextureViewImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  // Identity comparison as for Texture: two views of the same texture made by separate calls are
  // unequal.
  bool operator==(const TextureView& other) const { return impl_ == other.impl_; }
  const std::shared_ptr<TextureViewImpl>& impl() const { return impl_; }

  const std::string& label() const;
  Texture texture() const;
  TextureFormat format() const;

 private:
  std::shared_ptr<TextureViewImpl> impl_;
};

// Unlike the other two handles, Sampler has no equality operator.
class Sampler {
 public:
  Sampler() = default;
  explicit Sampler(std::shared_ptr<SamplerImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<SamplerImpl>& impl() const { return impl_; }

  const std::string& label() const;
  bool is_comparison() const;
  bool is_filtering() const;

 private:
  std::shared_ptr<SamplerImpl> impl_;
};

}  // namespace gpu
