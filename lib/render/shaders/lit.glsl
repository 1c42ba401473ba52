#version 450
// The cel look of every prop: banded two-sided diffuse, a camera rim, a flat
// ambient floor, optional fill and rim lights and emissive, an optional
// two-level cast shadow, and the inverted-hull ink outline.
//
// One source, ten entry points: each is compiled on its own with its entry
// macro defined (VS_SHADOW, VS_MAIN, FS_MAIN, VS_OUTLINE, FS_OUTLINE,
// VS_OUTLINE_FADED, FS_OUTLINE_FADED) and the stages are linked into one
// module. The lit fragment stage is also compiled lean: with NO_SHADOW
// (fs_main_unshadowed) it leaves out the shadow lookup, and with NO_SHADOW
// and NO_RIM_RIG as well (fs_main_plain) the camera rim and the fill, rim
// light and emissive terms too; those need no world position, so its vertex
// stage (vs_main_plain) passes none. A software
// rasteriser runs both sides of a branch under a lane mask, so a test on
// uniforms alone does not spare it that work; the renderer picks a lean
// stage only where the left-out code adds exactly nothing.
//
// Clip space is y up with depth 0..1 and triangles wind counter-clockwise;
// the GPU layer maps that onto the device in one place.
//
// Every optional term is exactly zero when its knobs are zero and sits
// behind a test on uniforms only, so a block that leaves them at zero gets
// plain banded lighting, on a GPU that branches also its cost.

// The per-prop block, 320 bytes, std140 (every member 16-byte aligned).
layout(set = 0, binding = 0, std140) uniform Camera {
  mat4 view_proj;   // 0
  mat4 model;       // 64
  vec4 light_dir;   // 128 xyz toward the key light
  vec4 ambient;     // 144
  vec4 base_color;  // 160 a < 1 draws blended
  vec4 cam_pos;     // 176
  vec4 cel;         // 192 bands, rim strength, rim exponent, band softener
  vec4 outline;     // 208 hull width, rim tint, z and w unused
  vec4 line_color;  // 224
  vec4 fill_dir;    // 240 xyz toward the fill light, w fill bands
  vec4 fill_color;  // 256
  vec4 rim_dir;     // 272 xyz toward the rim light, w rim-light exponent
  vec4 rim_color;   // 288
  vec4 emissive;    // 304 rgb added after lighting, w shadow immunity
}
cam;

// The renderer's shadow block, 80 bytes.
layout(set = 1, binding = 2, std140) uniform Shadow {
  mat4 light_view_proj;
  vec4 params;  // strength, texel size, bias, 0
}
shadow;

#if defined(FS_MAIN) && !defined(NO_SHADOW)
layout(set = 1, binding = 0) uniform texture2D shadow_map;
layout(set = 1, binding = 1) uniform samplerShadow shadow_smp;
#endif

// Only the shadow and the view-dependent terms read the world position.
#if defined(NO_SHADOW) && defined(NO_RIM_RIG)
#define NO_WORLD_POSITION
#endif

const float BAND_PIVOT = 0.75;
const float RIM_EXPONENT_FLOOR = 0.01;
const float OUTLINE_FADE_CUT = 0.6;
const float FILL_DIR_FLOOR = 0.001;

float clamp01(float x) { return clamp(x, 0.0, 1.0); }
// a + (b - a) t, written out so that t = 0 gives a exactly.
float lerp(float a, float b, float t) { return a + (b - a) * t; }
vec3 lerp(vec3 a, vec3 b, float t) { return a + (b - a) * t; }

#if defined(FS_MAIN)

// Pulls a band level toward the pivot; a softener of 0 (or below) leaves the
// level untouched.
float soften_band(float q, float s) {
  if (s > 0.0) {
    float t = clamp01(s);
    return lerp(q, BAND_PIVOT, t);
  }
  return q;
}

#if !defined(NO_RIM_RIG)
bool look_rig_on() {
  vec3 s = cam.fill_color.rgb + cam.rim_color.rgb + cam.emissive.rgb;
  return s.x + s.y + s.z > 0.0;
}

vec3 fill_term(vec3 n) {
  float reach = length(cam.fill_dir.xyz) >= FILL_DIR_FLOOR ? 1.0 : 0.0;
  float wrap = clamp01(dot(n, cam.fill_dir.xyz) * 0.5 + 0.5) * reach;
  float b = cam.fill_dir.w;
  float banded = b >= 1.0 ? floor(wrap * b + 0.5) / max(b, 1.0) : wrap;
  return cam.fill_color.rgb * banded;
}

// The rim light: strongest on faces turned toward rim_dir and seen edge-on.
// The ramps borrow it as the low side light across their slats (a rim colour
// and an exponent of almost nothing, so it does not fade with the viewing
// angle): the key light's bands alone cannot pick out a slat where the slope
// already takes the top band.
vec3 rim_light(vec3 n, float ndv) {
  float facing = clamp01(dot(n, cam.rim_dir.xyz));
  float power = cam.rim_dir.w <= 0.0 ? max(cam.cel.z, RIM_EXPONENT_FLOOR) : cam.rim_dir.w;
  return cam.rim_color.rgb * pow(1.0 - ndv, power) * facing;
}
#endif

#if !defined(NO_SHADOW)
// 1 where the point sees the key light, 0 where a caster hides it; outside
// the light's box (or with a degenerate light matrix) everything is lit.
float shadow_factor(vec3 p) {
  vec4 lp = shadow.light_view_proj * vec4(p, 1.0);
  vec3 ndc = lp.xyz / lp.w;
  vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
  bool inside = uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0 && ndc.z >= 0.0 &&
                ndc.z <= 1.0;
  if (!inside) {
    return 1.0;
  }
  float depth = ndc.z - shadow.params.z;
  float texel = shadow.params.y;
  float acc = 0.0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      vec2 at = uv + vec2(float(dx), float(dy)) * texel;
      acc += textureLod(sampler2DShadow(shadow_map, shadow_smp), vec3(at, depth), 0.0);
    }
  }
  return step(0.5, acc / 9.0);
}

float shadow_mul(vec3 p) {
  float immunity = clamp01(cam.emissive.w);
  float s = immunity >= 1.0 ? 1.0 : lerp(shadow_factor(p), 1.0, immunity);
  return 1.0 - shadow.params.x * (1.0 - s);
}
#endif

#if !defined(NO_RIM_RIG)
// The camera rim.
float camera_rim(float ndv) {
  if (cam.cel.y == 0.0) {
    return 0.0;
  }
  return pow(1.0 - ndv, max(cam.cel.z, RIM_EXPONENT_FLOOR)) * cam.cel.y;
}

vec3 rim_tint(vec3 surface) {
  return cam.outline.y == 0.0 ? vec3(1.0) : lerp(vec3(1.0), surface, cam.outline.y);
}
#endif

#endif


#if defined(VS_MAIN) || defined(VS_OUTLINE) || defined(VS_OUTLINE_FADED)
// Normals turn by the inverse transpose of the model's 3 x 3, not by the
// model itself, so a ramp or a billboard stretched along one axis still
// faces the light the way its surface does. The cofactor matrix is that
// inverse transpose times the determinant: it needs no division, so a prop
// flattened to nothing along one axis still gets a finite normal, and for a
// rotation with uniform scale s it is the model's own 3 x 3 times s, the
// same direction as before. The determinant's sign keeps mirrored props
// facing out.
vec3 world_normal(vec3 n) {
  vec3 c0 = cam.model[0].xyz;
  vec3 c1 = cam.model[1].xyz;
  vec3 c2 = cam.model[2].xyz;
  mat3 cofactor = mat3(cross(c1, c2), cross(c2, c0), cross(c0, c1));
  float flip = dot(c0, cross(c1, c2)) < 0.0 ? -1.0 : 1.0;
  return cofactor * n * flip;
}
#endif

#if defined(VS_MAIN)
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec3 v_normal;
#if !defined(NO_WORLD_POSITION)
layout(location = 1) out vec3 v_world;
#endif
void main() {
  vec4 world = cam.model * vec4(position, 1.0);
  gl_Position = cam.view_proj * world;
  v_normal = world_normal(normal);
#if !defined(NO_WORLD_POSITION)
  v_world = world.xyz;
#endif
}
#endif

#if defined(VS_SHADOW)
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
void main() { gl_Position = shadow.light_view_proj * cam.model * vec4(position, 1.0); }
#endif

#if defined(VS_OUTLINE) || defined(VS_OUTLINE_FADED)
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
#if defined(VS_OUTLINE_FADED)
layout(location = 2) in float fade;
layout(location = 0) out float v_fade;
#endif
// The hull grows along the world normal after the model transform, so the
// ink keeps its width in world units whatever the prop's scale.
void main() {
  vec4 world = cam.model * vec4(position, 1.0);
  vec3 wn = normalize(world_normal(normal));
  vec3 expanded = world.xyz + wn * cam.outline.x;
  gl_Position = cam.view_proj * vec4(expanded, 1.0);
#if defined(VS_OUTLINE_FADED)
  v_fade = fade;
#endif
}
#endif

#if defined(FS_MAIN)
layout(location = 0) in vec3 v_normal;
#if !defined(NO_WORLD_POSITION)
layout(location = 1) in vec3 v_world;
#endif
layout(location = 0) out vec4 out_color;
void main() {
  vec3 n = normalize(v_normal);
  vec3 l = normalize(cam.light_dir.xyz);
  // Two-sided: a back face is lit like the front one.
  float ndl = clamp01(abs(dot(n, l)));
  float bands = max(cam.cel.x, 1.0);
  float level = min(floor(ndl * bands), bands - 1.0);
  float banded = soften_band((level + 0.5) / bands, cam.cel.w);
#if !defined(NO_SHADOW)
  // The shadow darkens the banded diffuse only, never ambient, rim or glow.
  if (shadow.params.x > 0.0) {
    banded *= shadow_mul(v_world);
  }
#endif
#if defined(NO_RIM_RIG)
  vec3 lit = cam.base_color.rgb * (cam.ambient.rgb + banded);
#else
  vec3 view = normalize(cam.cam_pos.xyz - v_world);
  float ndv = clamp01(abs(dot(n, view)));
  vec3 rim = camera_rim(ndv) * rim_tint(cam.base_color.rgb);
  vec3 lit = cam.base_color.rgb * (cam.ambient.rgb + banded) + rim;
  if (look_rig_on()) {
    lit += cam.base_color.rgb * fill_term(n) + rim_light(n, ndv) + cam.emissive.rgb;
  }
#endif
  // No clamp: an 8-bit target clamps on write, the HDR scene keeps it.
  out_color = vec4(lit, cam.base_color.a);
}
#endif

#if defined(FS_OUTLINE)
layout(location = 0) out vec4 out_color;
void main() { out_color = vec4(cam.line_color.rgb, cam.line_color.a); }
#endif

#if defined(FS_OUTLINE_FADED)
layout(location = 0) in float v_fade;
layout(location = 0) out vec4 out_color;
void main() {
  if (v_fade < OUTLINE_FADE_CUT) {
    discard;
  }
  out_color = vec4(cam.line_color.rgb, cam.line_color.a);
}
#endif
