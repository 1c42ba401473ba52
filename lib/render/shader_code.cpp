/*
 * Hands out the compiled SPIR-V words of the lit, post and crt shaders as read-only spans over the
 * arrays the generated headers define.
 */
#include "render/shader_code.h"

#include "shaders/render_crt.spv.h"
#include "shaders/render_lit.spv.h"
#include "shaders/render_post.spv.h"

namespace render_gpu::shader_code {

std::span<const uint32_t> lit() {
  return skorv_shaders::render_lit;
}
std::span<const uint32_t> post() {
  return skorv_shaders::render_post;
}
std::span<const uint32_t> crt() {
  return skorv_shaders::render_crt;
}

}  // namespace render_gpu::shader_code
