#version 450
// The HDR post chain: a bright pass with the horizontal half of a Gaussian
// blur, the vertical half, and a composite with bloom, exposure, a knee tone
// curve, a vignette and a lift / gamma / gain grade. Every stage of the
// composite sits behind a test on its own knob, so a knob at rest leaves the
// colour exactly as the scene holds it.
//
// Entry macros: FS_BRIGHT, FS_BLUR_V, FS_COMPOSITE, drawn with the vertex
// stage of fullscreen.glsl.
//
// Every tap is an integer texel load at the fragment's pixel, clamped to the
// texture: no sampler, no filtering.
#extension GL_EXT_samplerless_texture_functions : require

layout(set = 0, binding = 0, std140) uniform PostUniforms {
  vec4 size;  // scene width and height in pixels, blur radius (0..24), bloom threshold
  vec4 a;     // bloom strength, tonemap (0 or 1), vignette, lift
  vec4 b;     // gamma, gain, exposure, 0
}
post;

layout(set = 0, binding = 1) uniform texture2D scene_tex;
layout(set = 0, binding = 2) uniform texture2D bloom_tex;

const int MAX_RADIUS = 24;
const float TONEMAP_KNEE = 0.8;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

vec3 load_clamped(texture2D tex, ivec2 p) {
  ivec2 last = textureSize(tex, 0) - ivec2(1);
  return texelFetch(tex, clamp(p, ivec2(0), last), 0).rgb;
}

float lum(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

float gauss(float k, float r) {
  float sigma = max(0.5 * r, 0.5);
  return exp(-(k * k) / (2.0 * sigma * sigma));
}

int tap_radius() { return clamp(int(trunc(post.size.z)), 0, MAX_RADIUS); }

#if defined(FS_BRIGHT)
// The part of a colour above the threshold, with a soft knee below it.
vec3 bright(vec3 c) {
  float t = post.size.w;
  float l = lum(c);
  float knee = max(0.25 * t, 0.0001);
  float over = clamp(l - t + knee, 0.0, 2.0 * knee);
  float soft = over * over / (4.0 * knee);
  float w = max(max(l - t, soft), 0.0) / max(l, 0.0001);
  return c * w;
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  float r = post.size.z;
  int taps = tap_radius();
  vec3 acc = bright(load_clamped(scene_tex, p)) * gauss(0.0, r);
  float wsum = gauss(0.0, r);
  for (int k = 1; k <= taps; ++k) {
    float g = gauss(float(k), r);
    acc += (bright(load_clamped(scene_tex, p + ivec2(k, 0))) +
            bright(load_clamped(scene_tex, p - ivec2(k, 0)))) *
           g;
    wsum += 2.0 * g;
  }
  // The blur has no use for the uv; reading it keeps the stage interface
  // matched with the shared vertex stage (the alpha stays exactly 1).
  out_color = vec4(acc / wsum, 1.0 + 0.0 * v_uv.x);
}
#endif

#if defined(FS_BLUR_V)
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  float r = post.size.z;
  int taps = tap_radius();
  vec3 acc = load_clamped(bloom_tex, p) * gauss(0.0, r);
  float wsum = gauss(0.0, r);
  for (int k = 1; k <= taps; ++k) {
    float g = gauss(float(k), r);
    acc += (load_clamped(bloom_tex, p + ivec2(0, k)) + load_clamped(bloom_tex, p - ivec2(0, k))) * g;
    wsum += 2.0 * g;
  }
  out_color = vec4(acc / wsum, 1.0 + 0.0 * v_uv.x);
}
#endif

#if defined(FS_COMPOSITE)
// The cubic Hermite step, written out so that it is defined for any edges.
float hermite_step(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Values up to the knee pass unchanged; above it they bend toward 1.
float tone(float c) {
  float k = TONEMAP_KNEE;
  if (c <= k) {
    return c;
  }
  return k + (1.0 - k) * (1.0 - exp(-(c - k) / (1.0 - k)));
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  float strength = post.a.x;
  float tonemap = post.a.y;
  float vignette = post.a.z;
  float lift = post.a.w;
  float gamma = post.b.x;
  float gain = post.b.y;
  float exposure = post.b.z;

  vec3 col = load_clamped(scene_tex, p);
  if (strength > 0.0) {
    col = col + load_clamped(bloom_tex, p) * strength;
  }
  if (exposure != 1.0) {
    col = col * exposure;
  }
  if (tonemap > 0.5) {
    col = vec3(tone(col.r), tone(col.g), tone(col.b));
  }
  if (vignette > 0.0) {
    vec2 d = v_uv * 2.0 - vec2(1.0);
    float r2 = dot(d, d);
    col = col * (1.0 - vignette * hermite_step(0.35, 1.9, r2));
  }
  if (lift != 0.0 || gain != 1.0) {
    col = max(col * gain + lift, vec3(0.0));
  }
  if (gamma != 1.0) {
    col = pow(max(col, vec3(0.0)), vec3(1.0 / max(gamma, 0.05)));
  }
  out_color = vec4(col, 1.0);
}
#endif
