#pragma once
// GPU buffers and their asynchronous mapping.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "gpu/gpu_result.h"
#include "gpu/types.h"

namespace gpu {

struct BufferImpl;

// Called once with the outcome of Buffer::map_async, from inside Device::poll
// (on the polling thread), or at once when the request itself is wrong.
using MapCallback = std::function<void(MapAsyncStatus status, std::string_view message)>;

// A reference-counted buffer. New buffers read as zeros. Dropping the last
// handle while the GPU still reads the buffer keeps it alive until that work
// is done.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::shared_ptr<BufferImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  bool operator==(const Buffer& other) const { return impl_ == other.impl_; }
  const std::shared_ptr<BufferImpl>& impl() const { return impl_; }

  const std::string& label() const;
  uint64_t size() const;
  BufferUsage usage() const;
  MapState map_state() const;

  // Requests a mapping of [offset, offset + size) (kWholeSize: to the end).
  // The callback runs once the GPU has finished every submitted use of the
  // buffer, inside Device::poll.
  void map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback callback) const;
  // The mapped bytes; an error when the range is not mapped.
  Result<std::span<const uint8_t>> get_mapped_range(uint64_t offset = 0,
                                                    uint64_t size = kWholeSize) const;
  Result<std::span<uint8_t>> get_mapped_range_mut(uint64_t offset = 0,
                                                  uint64_t size = kWholeSize) const;
  // Ends a mapping (or aborts a pending one, whose callback reports Aborted).
  void unmap() const;

 private:
  std::shared_ptr<BufferImpl> impl_;
};

}  // namespace gpu
