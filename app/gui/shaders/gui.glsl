#version 450
// The GUI painter. Vertices arrive in clip space (the painter maps GUI points
// on the CPU), with 8-bit sRGB colours of straight alpha. GUI colours and
// alphas are display-space values, so "over" is meant on the encoded values:
// the ENCODE_SRGB stages write encoded colour to a target that stores it as
// it is (an sRGB target's encoded twin view), and the target's blend mixes
// the stored bytes. Texture texels are decoded by their sRGB views and
// encoded again here, so that they meet the vertex colour in display space.
//
// The stages without ENCODE_SRGB are the fallback for an sRGB target that
// cannot be viewed as its twin: they linearise and blend in linear light.
// Opaque colours land exactly either way.
//
// Entry macros: VS_MAIN, FS_COLOR (RGBA sRGB textures), FS_ATLAS (the
// one-channel font atlas, whose texel is coverage).

layout(set = 0, binding = 0) uniform texture2D gui_tex;
layout(set = 0, binding = 1) uniform sampler gui_smp;

#if defined(VS_MAIN)
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;

void main() {
  gl_Position = vec4(in_pos, 0.0, 1.0);
  v_uv = in_uv;
  v_color = in_color;
}
#endif

#if defined(FS_COLOR) || defined(FS_ATLAS)
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;

vec3 srgb_to_linear(vec3 c) {
  bvec3 low = lessThanEqual(c, vec3(0.04045));
  vec3 lo = c / 12.92;
  vec3 hi = pow((c + 0.055) / 1.055, vec3(2.4));
  return mix(hi, lo, low);
}

vec3 linear_to_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  bvec3 low = lessThanEqual(c, vec3(0.0031308));
  vec3 lo = c * 12.92;
  vec3 hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
  return mix(hi, lo, low);
}
#endif

#if defined(FS_COLOR)
void main() {
  vec4 texel = texture(sampler2D(gui_tex, gui_smp), v_uv);
#if defined(ENCODE_SRGB)
  out_color = v_color * vec4(linear_to_srgb(texel.rgb), texel.a);
#else
  out_color = vec4(srgb_to_linear(v_color.rgb), v_color.a) * texel;
#endif
}
#endif

#if defined(FS_ATLAS)
void main() {
  float coverage = texture(sampler2D(gui_tex, gui_smp), v_uv).r;
#if defined(ENCODE_SRGB)
  out_color = vec4(v_color.rgb, v_color.a * coverage);
#else
  out_color = vec4(srgb_to_linear(v_color.rgb), v_color.a * coverage);
#endif
}
#endif
