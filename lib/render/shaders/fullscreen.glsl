#version 450
// The vertex stage of every full-screen pass (the post chain and the CRT
// composite): one triangle covering the target, (-1, -1), (3, -1), (-1, 3),
// with v_uv running 0..1 across the target from its top-left corner.
//
// Entry macro: VS_MAIN. Linked into each module that draws full-screen.

#if defined(VS_MAIN)
layout(location = 0) out vec2 v_uv;
void main() {
  int i = gl_VertexIndex;
  float x = float(i & 1) * 4.0 - 1.0;
  float y = float(i >> 1) * 4.0 - 1.0;
  gl_Position = vec4(x, y, 0.0, 1.0);
  v_uv = vec2(x * 0.5 + 0.5, 0.5 - y * 0.5);
}
#endif
