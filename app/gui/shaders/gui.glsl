#version 450
// The GUI painter. Vertices arrive in clip space (the painter maps GUI points
// on the CPU), with 8-bit sRGB colours of straight alpha. The colour is
// linearised here so that the sRGB target's encode on write gives the exact
// bytes back for opaque colours; blending happens in linear light.
//
// Entry macros: VS_MAIN, FS_COLOR (RGBA sRGB textures), FS_ATLAS (the
// one-channel font atlas, whose texel is coverage). With ENCODE_SRGB the
// fragment stages encode their output themselves, for targets that are not
// sRGB formats (blending then happens on the encoded values).

layout(set = 0, binding = 0) uniform texture2D gui_tex;
layout(set = 0, binding = 1) uniform sampler gui_smp;

#if defined(VS_MAIN)
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;

vec3 srgb_to_linear(vec3 c) {
  bvec3 low = lessThanEqual(c, vec3(0.04045));
  vec3 lo = c / 12.92;
  vec3 hi = pow((c + 0.055) / 1.055, vec3(2.4));
  return mix(hi, lo, low);
}

void main() {
  gl_Position = vec4(in_pos, 0.0, 1.0);
  v_uv = in_uv;
  v_color = vec4(srgb_to_linear(in_color.rgb), in_color.a);
}
#endif

#if defined(FS_COLOR) || defined(FS_ATLAS)
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;

vec4 encoded(vec4 c) {
#if defined(ENCODE_SRGB)
  bvec3 low = lessThanEqual(c.rgb, vec3(0.0031308));
  vec3 lo = c.rgb * 12.92;
  vec3 hi = 1.055 * pow(c.rgb, vec3(1.0 / 2.4)) - 0.055;
  return vec4(mix(hi, lo, low), c.a);
#else
  return c;
#endif
}
#endif

#if defined(FS_COLOR)
void main() { out_color = encoded(v_color * texture(sampler2D(gui_tex, gui_smp), v_uv)); }
#endif

#if defined(FS_ATLAS)
void main() {
  float coverage = texture(sampler2D(gui_tex, gui_smp), v_uv).r;
  out_color = encoded(vec4(v_color.rgb, v_color.a * coverage));
}
#endif
