#version 450
// The menu's television set: a charcoal bezel with a lit inner lip and a
// green power LED, and inside it curved glass showing the tube texture with
// scanlines, an aperture grille on tall targets, colour fringes toward the
// edges, a little phosphor bloom, a vignette, the bezel's inner shadow, a
// channel-change roll, a power-on opening and a mains-rate flicker.
//
// Entry macro: FS_MAIN, drawn with the vertex stage of fullscreen.glsl.
// Works in linear light: the tube is decoded
// by sampling and the target encodes on write. At time 0 with roll 0 and the
// set fully open, the picture depends on the tube texture alone.
//
// No branch here follows the uniform block alone: the LED, the bloom and the
// aperture grille are weighted in or out instead. The software driver the
// game is tested on rebuilds a fragment shader whose branches hang on uniform
// values for those values each time the block is bound, once a frame here,
// and keeps every build it made, so such a branch made the menu grow by
// about a megabyte a frame.

layout(set = 0, binding = 0, std140) uniform CrtUniforms {
  vec4 size_time;  // target width, height, time in seconds, pulse
  vec4 a;          // bezel fraction, curvature, corner fraction, scanline strength
  vec4 b;          // mask strength, aberration px, bloom, vignette
  vec4 c;          // flicker, roll, open, LED on
}
crt;

#if defined(FS_MAIN)
layout(set = 0, binding = 1) uniform texture2D tube_tex;
layout(set = 0, binding = 2) uniform sampler tube_smp;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

const float PI = 3.14159265;

float clamp01(float x) { return clamp(x, 0.0, 1.0); }

// The cubic Hermite step for any pair of edges: with e0 above e1 it falls
// from 1 to 0 as x rises (GLSL's own smoothstep leaves that undefined).
float hermite_step(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}

float lum(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec3 tube(vec2 uv) { return textureLod(sampler2D(tube_tex, tube_smp), uv, 0.0).rgb; }

void main() {
  vec2 res = crt.size_time.xy;
  float t = crt.size_time.z;
  float pulse = crt.size_time.w;
  float short_edge = min(res.x, res.y);
  float bezel_px = crt.a.x * short_edge;
  float curve = crt.a.y;
  float corner_px = crt.a.z * short_edge;
  float scan = crt.a.w;
  float mask = crt.b.x;
  float aberration = crt.b.y;
  float bloom = crt.b.z;
  float vignette = crt.b.w;
  float flicker = crt.c.x;
  float roll = crt.c.y;
  float open = max(crt.c.z, 0.002);
  float led = crt.c.w > 0.5 ? 1.0 : 0.0;

  vec2 px = v_uv * res;
  vec2 tube_origin = vec2(bezel_px);
  vec2 tube_size = res - 2.0 * tube_origin;
  vec2 half_size = tube_size / 2.0;
  vec2 cpx = px - tube_origin - half_size;
  vec2 cc = cpx / half_size;
  float r2 = dot(cc, cc);

  // Signed distance to the rounded glass rectangle, negative inside.
  vec2 q = abs(cpx) - half_size + vec2(corner_px);
  float glass_d = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - corner_px;

  float ytone = 1.0 + 0.9 * (1.0 - clamp01(px.y / res.y));
  vec3 bez = vec3(0.0062, 0.0069, 0.0062) * ytone;
  float bevel = hermite_step(2.5, 0.0, glass_d) * step(0.0, glass_d);
  bez = bez + vec3(0.020, 0.022, 0.020) * bevel;

  {
    vec2 centre = vec2(res.x - 0.5 * bezel_px, res.y - 0.5 * bezel_px);
    float lr = max(0.10 * bezel_px, 2.0);
    float d = distance(px, centre);
    float core = hermite_step(lr, 0.4 * lr, d);
    float halo = 0.18 * hermite_step(4.0 * lr, 0.8 * lr, d);
    float glow = 0.75 + 0.25 * pulse;
    bez = bez + vec3(0.208, 0.890, 0.416) * (core + halo) * glow * led;
  }

  vec2 cd = cc * (1.0 + curve * r2);
  cd.y = cd.y / open;
  // The picture's own curved edge is softened over about a pixel (its slope
  // taken here, while every pixel of the quad still runs); the opening band
  // of a set powering on keeps its hard rows.
  vec2 edge_px = (1.0 - abs(cd)) / max(fwidth(cd), vec2(1e-6));
  float inside_y = open >= 0.999 ? clamp01(0.5 + edge_px.y) : (abs(cd.y) <= 1.0 ? 1.0 : 0.0);
  float inside = clamp01(0.5 + edge_px.x) * inside_y;

  // The glass covers a pixel by its distance to the rim, so the rim's curve
  // is antialiased over about one pixel.
  float glass_cover = clamp01(0.5 - glass_d);
  if (glass_cover <= 0.0) {
    out_color = vec4(bez, 1.0);
    return;
  }
  vec2 suv = cd * 0.5 + 0.5;
  suv.y = fract(suv.y + roll);

  vec2 off = (aberration / half_size) * cd * r2;
  vec3 col = vec3(tube(suv + off).r, tube(suv).g, tube(suv - off).b);

  {
    // Two rings of filtered taps, 1.5 and 3 texels out and turned against
    // each other, so that every texel within reach counts and two bright
    // strokes a few pixels apart glow into each other with no gap between.
    vec2 texel = 1.0 / vec2(textureSize(sampler2D(tube_tex, tube_smp), 0));
    vec3 acc = vec3(0.0);
    for (int k = 0; k < 8; ++k) {
      float ang = float(k) * (PI / 4.0);
      vec2 near_dir = vec2(cos(ang), sin(ang));
      vec2 far_dir = vec2(cos(ang + PI / 8.0), sin(ang + PI / 8.0));
      acc += 2.0 * tube(suv + near_dir * 1.5 * texel) + tube(suv + far_dir * 3.0 * texel);
    }
    acc = acc / 24.0;
    float excess = max(lum(acc) - 0.16, 0.0);
    col = col + acc * excess * max(bloom, 0.0) * 3.0;
  }

  float pitch = res.y >= 1600.0 ? 3.0 : 2.0;
  float y_px = (cd.y * 0.5 + 0.5) * tube_size.y;
  float cs = cos(PI * y_px / pitch);
  col = col * (1.0 - scan * cs * cs);

  {
    // Only tall targets have pixels enough for the grille.
    float grille = max(mask, 0.0) * step(1600.0, res.y);
    int sel = int(mod(floor(px.x), 3.0));
    vec3 m = vec3(1.0 - grille);
    m[sel] += grille * 1.8;
    col = col * m;
  }

  col = col * (1.0 - vignette * hermite_step(0.30, 1.9, r2));
  // The bezel shades the glass just inside its lip: full brightness well
  // inside, 0.45 right at the edge.
  col = col * (0.45 + 0.55 * hermite_step(-0.5, -6.0, glass_d));

  col = col * inside * (1.0 + 0.15 * sin(PI * clamp01(open)) * step(open, 0.999));
  col = col * (1.0 + flicker * sin(376.99112 * t));
  out_color = vec4(mix(bez, col, glass_cover), 1.0);
}
#endif
