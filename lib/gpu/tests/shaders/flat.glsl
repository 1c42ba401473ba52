#version 450
// Position and colour straight through, no bindings: the layer's pixel tests
// draw their triangles with it.
// Entry macros: VS_MAIN, FS_MAIN.

#if defined(VS_MAIN)
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 v_color;
void main() {
  gl_Position = vec4(position, 1.0);
  v_color = color;
}
#elif defined(FS_MAIN)
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = v_color; }
#endif
