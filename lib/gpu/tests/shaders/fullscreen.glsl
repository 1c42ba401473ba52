#version 450
// One triangle over the whole target, and two fragment stages that read a
// texture: an integer texel load without any sampler, and a depth comparison
// through a comparison sampler.
// Entry macros: VS_MAIN, FS_LOAD, FS_COMPARE.
#extension GL_EXT_samplerless_texture_functions : require

#if defined(VS_MAIN)
void main() {
  int i = gl_VertexIndex;
  float x = float(i & 1) * 4.0 - 1.0;
  float y = float(i >> 1) * 4.0 - 1.0;
  gl_Position = vec4(x, y, 0.0, 1.0);
}
#elif defined(FS_LOAD)
layout(set = 0, binding = 0) uniform texture2D source;
layout(location = 0) out vec4 out_color;
void main() { out_color = texelFetch(source, ivec2(gl_FragCoord.xy), 0); }
#elif defined(FS_COMPARE)
layout(set = 0, binding = 0) uniform texture2D depth_map;
layout(set = 0, binding = 1) uniform samplerShadow compare;
layout(set = 0, binding = 2, std140) uniform Params {
  vec4 reference;  // x: the depth compared against the map
}
params;
layout(location = 0) out vec4 out_color;
void main() {
  vec2 uv = gl_FragCoord.xy / vec2(textureSize(depth_map, 0));
  float lit = texture(sampler2DShadow(depth_map, compare), vec3(uv, params.reference.x));
  out_color = vec4(lit, lit, lit, 1.0);
}
#endif
