#version 450
// A mesh vertex (position, normal) moved by a per-draw uniform block and shaded
// by how squarely it faces the viewer: the dynamic-offset test and the mesh
// field of the benchmark draw with it.
// Entry macros: VS_MAIN, FS_MAIN.

layout(set = 0, binding = 0, std140) uniform Prop {
  mat4 transform;
  vec4 color;
}
prop;

#if defined(VS_MAIN)
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec3 v_normal;
void main() {
  gl_Position = prop.transform * vec4(position, 1.0);
  v_normal = mat3(prop.transform) * normal;
}
#elif defined(FS_MAIN)
layout(location = 0) in vec3 v_normal;
layout(location = 0) out vec4 out_color;
void main() {
  float facing = abs(normalize(v_normal).z);
  out_color = vec4(prop.color.rgb * (0.35 + 0.65 * facing), prop.color.a);
}
#endif
