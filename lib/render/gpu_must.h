#pragma once
// The renderer builds its GPU objects from fixed descriptors; the GPU layer
// refusing one is a broken invariant of this library, not something a caller
// could recover from. The layer's own reason goes to stderr first.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "contract/fatal.h"
#include "gpu/gpu_result.h"

namespace render_gpu::detail {

[[noreturn]] inline void gpu_refused(std::string_view what, const std::string& why) {
  std::fprintf(stderr, "render-gpu: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               why.c_str());
  skorv3d_contract::fatal("the GPU layer refused a renderer object");
}

template <class T>
T must(gpu::Result<T> result, std::string_view what) {
  if (!result.ok()) gpu_refused(what, result.error());
  return std::move(result).value();
}

inline void must(const gpu::Result<void>& result, std::string_view what) {
  if (!result.ok()) gpu_refused(what, result.error());
}

}  // namespace render_gpu::detail
