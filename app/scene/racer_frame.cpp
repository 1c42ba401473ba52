/*
 * Renders one still race frame off screen: it asks for a headless GPU device, builds a fresh prop
 * for every road layer, scenery item, ramp, car, shadow and beacon of the racer into a DrawList in
 * draw order, renders them, reads the image back and stamps an optional caption in block letters.
 * No GPU device yields an empty result, and a GPU error or a route mesh too large for the device
 * becomes an error. The props are created for this one frame instead of being pooled, and their
 * models are in world coordinates with the camera's own eye. The GPU-free pieces (scenery block,
 * ramp wedge, car models, caption glyphs) are shared with the live views.
 */
#include "scene/racer_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "render/ground.h"
#include "render/headless.h"
#include "route/route_quads.h"
#include "scene/block_math.h"
#include "scene/buildings.h"
#include "scene/car_props.h"
#include "scene/prop_meshes.h"
#include "scene/ramp_view.h"
#include "scene/route_props.h"
#include "scene/view_clearance.h"

namespace playtest {
namespace {

namespace road = skorv_racer_sim::road;
using render_gpu::RgbaImage;
using render_gpu::camera::Camera;
using render_gpu::mesh::Mesh;
using render_gpu::renderer::CameraUniform;
using render_gpu::renderer::Prop;
using render_gpu::renderer::Renderer;
using skorv3d_contract::Err;
using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;

// The standard car every cop drives; only the police colours tell it apart.
racer_mesh::CarSpec police_spec() {
  return {"sunburst", 1.0, 1.0, 1.0, 0.6};
}

Mesh dome_mesh() {
  Mesh m;
  // One dome mesh serves both the first obstacle shape and the billboards.
  render_gpu::mesh::push_dome(m.vertices, m.indices, {0, 0, 0}, 8, 3, 0.55f, 0.38f, 0.48f);
  return m;
}

// What the frame draws, in draw order; the props own their GPU objects until
// the frame is read back.
struct DrawList {
  // Owns each prop's GPU objects; the vector's order is the order the frame draws.
  std::vector<Prop> props;

  void add(Prop prop, bool outline) {
    // The outline flag is set here, whatever the prop was created with.
    prop.outline = outline;
    props.push_back(std::move(prop));
  }
  // Solid scenery, inked, left out when its box holds the eye or the car or
  // stands between them: as in the live views, the frame would otherwise be
  // one flat wall.
  void add_solid(Prop prop, const SceneViewer& viewer) {
    if (!prop_blocks_view(prop, viewer)) add(std::move(prop), true);
  }
  std::vector<const Prop*> pointers() const {
    // Pointers into props stay valid only while nothing more is added, since push_back may
    // reallocate; the frame takes them after the last add.
    std::vector<const Prop*> out;
    out.reserve(props.size());
    for (const Prop& p : props) out.push_back(&p);
    return out;
  }
};

struct FrameLook {
  // Held by reference, so the camera must outlive the look; here it is the frame function's own
  // parameter.
  const Camera& camera;
  double aspect;
  SceneViewer viewer;
};

// One prop per placement, all of one mesh, outline on; a solid one gives
// way to an eye inside it.
void add_placed(Renderer& renderer, DrawList& list, const FrameLook& look, const Mesh& mesh,
                const ScenePlacement& placement, bool solid = true) {
  Prop prop = renderer.create_prop(
      mesh,
      racer_frame_scenery_block(look.camera, look.aspect, placement.model(), placement.color));
  // Non-solid props (the ramps) are always drawn, even when they stand between the eye and the
  // car.
  if (solid) {
    list.add_solid(std::move(prop), look.viewer);
  } else {
    list.add(std::move(prop), true);
  }
}

void add_car(Renderer& renderer, DrawList& list, const FrameLook& look,
             const racer_mesh::CarParts& parts, const Rgba& body, const Rgba& accent,
             const Mat4& model) {
  // Car parts skip the view-blocking test and keep the outline each part was given at creation.
  for (Prop& p :
       render_racer_car_props(renderer, look.camera, look.aspect, parts, body, accent, model)) {
    list.props.push_back(std::move(p));
  }
}

// A UTF-8 decoder that never fails: a byte that does not start a well-formed
// sequence is one character of its own.
std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // At most one character per byte, so the reserve is never exceeded.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t c = 0;
    // The smallest code point that needs this many bytes; a smaller one is an overlong form and is
    // rejected.
    char32_t least = 0;
    // The lead byte fixes the length and its payload bits; a stray continuation byte or a lead
    // byte of 0xF8 and above leaves len at 0 and fails.
    if (b0 < 0x80) {
      len = 1, c = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2, c = b0 & 0x1F, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, c = b0 & 0x0F, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, c = b0 & 0x07, least = 0x10000;
    }
    // A sequence cut off by the end of the text fails here; e.g. a lone 0xE2 as the last byte
    // needs three bytes but has one.
    bool good = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; good && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      // A non-continuation byte ends the loop early through the loop condition.
      if ((b & 0xC0) != 0x80) good = false;
      c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (e.g. 0xC0 0x80 decodes to 0, below 0x80), values past U+10FFFF and
    // UTF-16 surrogates.
    if (good && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
    if (!good) {
      out.push_back(U'\uFFFD');
      // Only the lead byte is consumed, so the following bytes are looked at again; a truncated
      // 0xE2 0x82 at the end gives two U+FFFD.
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

}  // namespace

// Pieces without the GPU -------------------------------------------------------

CameraUniform racer_frame_scenery_block(const Camera& camera, double aspect, const Mat4& model,
                                        const Rgba& color) {
  CameraUniform u{};
  u.view_proj = camera.view_proj_f32(aspect);
  // The double matrix is narrowed to float element by element, in the same order.
  for (std::size_t i = 0; i < 16; ++i) u.model[i] = static_cast<float>(model.m[i]);
  u.light_dir = {0.4f, 0.8f, 0.45f, 0.0f};
  u.ambient = {0.34f, 0.36f, 0.40f, 0.0f};
  u.base_color = color;
  // The eye is stored as a point, with w set to 1.
  u.cam_pos = {static_cast<float>(camera.eye[0]), static_cast<float>(camera.eye[1]),
               static_cast<float>(camera.eye[2]), 1.0f};
  u.cel = {4.0f, 0.0f, 3.0f, 0.0f};
  u.outline = {0.02f, 0.0f, 0.0f, 0.0f};
  u.line_color = {0.05f, 0.05f, 0.06f, 1.0f};
  return u;
}

// A unit wedge spanning -0.5..0.5 in x and z, whose slope rises from y 0 at z -0.5 to y 1 at z
// 0.5, so the slope's height at depth z is z + 0.5.
Mesh ramp_wedge_mesh() {
  using render_gpu::mesh::push_face3;
  using render_gpu::mesh::push_face4;
  Mesh m;
  auto& v = m.vertices;
  auto& i = m.indices;
  push_face4(v, i, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, {-0.5f, 1, 0.5f},
             {0, 1, -1});  // the slope
  push_face4(v, i, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}, {-0.5f, 1, 0.5f},
             {0, 0, 1});  // the back wall under the lip
  push_face3(v, i, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}, {1, 0, 0});
  push_face3(v, i, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {-0.5f, 1, 0.5f}, {-1, 0, 0});
  push_face4(v, i, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f},
             {0, -1, 0});  // the bottom
  // Slats across the slope, a hair over it, lit as if turned to one side and
  // the other in turn: the slope reads as a slope in bands along its length
  // rather than as one flat colour. The middle of the slope stays bare.
  for (std::size_t k = 0; k < RAMP_SLAT_CENTRES.size(); ++k) {
    // Each slat spans RAMP_SLAT_HALF_LENGTH either side of its centre along z.
    const float z0 = RAMP_SLAT_CENTRES[k] - RAMP_SLAT_HALF_LENGTH;
    const float z1 = RAMP_SLAT_CENTRES[k] + RAMP_SLAT_HALF_LENGTH;
    // Even slats lean one way and odd ones the other, which makes the alternating bands.
    const float side = k % 2 == 0 ? 1.0f : -1.0f;
    // At each z the slat sits at the slope's height z + 0.5 plus RAMP_SLAT_LIFT, so it floats just
    // over the slope and does not fight it for depth.
    push_face4(v, i, {-0.5f, z0 + 0.5f + RAMP_SLAT_LIFT, z0},
               {0.5f, z0 + 0.5f + RAMP_SLAT_LIFT, z0}, {0.5f, z1 + 0.5f + RAMP_SLAT_LIFT, z1},
               {-0.5f, z1 + 0.5f + RAMP_SLAT_LIFT, z1}, {0, 1, -1});
    // The face's own normal is the slope's; the slat's light leans it.
    const float len = std::sqrt(RAMP_SLAT_TURN * RAMP_SLAT_TURN + 2.0f);
    // These are the four vertices push_face4 has just appended for this slat.
    for (std::size_t c = v.size() - 4; c < v.size(); ++c) {
      v[c].normal = {side * RAMP_SLAT_TURN / len, 1.0f / len, -1.0f / len};
    }
  }
  return m;
}

Mat4 crashed_cop_model(const skorv_racer_sim::cop::CrashedCop& cop) {
  // Tumble both spins the car faster about y (2.4 per unit of tumble) and rolls it (0.55 per
  // unit); at tumble 0 this is just the heading.
  const double a = cop.heading + 2.4 * cop.tumble;
  const double r = 0.55 * cop.tumble;
  const double sa = std::sin(a / 2.0), ca = std::cos(a / 2.0);
  const double sr = std::sin(r / 2.0), cr = std::cos(r / 2.0);
  Trs t;
  // The product of a turn by a about y and a roll by r about z, as one quaternion; e.g. tumble 1
  // turns by heading + 2.4 and rolls by 0.55.
  t.rot = {sa * sr, sa * cr, ca * sr, ca * cr};
  t.pos = {cop.x, cop.y, cop.z};
  return t.to_mat4();
}

Mat4 car_model(double x, double y, double z, double heading) {
  // Unit scale: the car is turned and placed, never resized.
  return turned_trs(heading, {x, y, z}, {1.0, 1.0, 1.0}).to_mat4();
}

std::optional<std::uint64_t> caption_glyph(char32_t c) {
  // Characters with no case here return nullopt, and stamp_caption leaves their cell blank.
  switch (c) {
    case U' ':
      return 0x0000000000000000ull;
    case U'-':
    case U'\u2014':  // the em dash draws as a hyphen
      return 0x000000001F000000ull;
    case U'/':
      return 0x0010080804020201ull;
    case U'0':
      return 0x000E11191513110Eull;
    case U'1':
      return 0x000E040404040C04ull;
    case U'2':
      return 0x001F08040201110Eull;
    case U'3':
      return 0x000E11010601110Eull;
    case U'4':
      return 0x0002021F120A0602ull;
    case U'5':
      return 0x000E1101011E101Full;
    case U'6':
      return 0x000E11111E100806ull;
    case U'7':
      return 0x000808080402011Full;
    case U'8':
      return 0x000E11110E11110Eull;
    case U'9':
      return 0x000C02010F11110Eull;
    case U'>':
      return 0x0008040201020408ull;
    case U'A':
      return 0x001111111F11110Eull;
    case U'B':
      return 0x001E11111E11111Eull;
    case U'C':
      return 0x000E11101010110Eull;
    case U'D':
      return 0x001E11111111111Eull;
    case U'E':
      return 0x001F10101E10101Full;
    case U'F':
      return 0x001010101E10101Full;
    case U'G':
      return 0x000F11111710110Eull;
    case U'H':
      return 0x001111111F111111ull;
    case U'I':
      return 0x000E04040404040Eull;
    case U'K':
      return 0x0011121418141211ull;
    case U'L':
      return 0x001F101010101010ull;
    case U'M':
      return 0x0011111115151B11ull;
    case U'N':
      return 0x0011111113151911ull;
    case U'O':
      return 0x000E11111111110Eull;
    case U'P':
      return 0x001010101E11111Eull;
    case U'Q':
      return 0x000D12151111110Eull;
    case U'R':
      return 0x001112141E11111Eull;
    case U'S':
      return 0x001E01010E10100Full;
    case U'T':
      return 0x000404040404041Full;
    case U'U':
      return 0x000E111111111111ull;
    case U'W':
      return 0x00111B1515111111ull;
    case U'Y':
      return 0x00040404040A1111ull;
    case U'Z':
      return 0x001F10080402011Full;
    case U'[':
      return 0x000E08080808080Eull;
    case U']':
      return 0x000E02020202020Eull;
    default:
      return std::nullopt;
  }
}

void stamp_caption(RgbaImage& image, std::string_view caption) {
  const std::vector<char32_t> chars = decode_utf8(caption);
  const std::uint64_t width = image.width;
  const std::uint64_t height = image.height;
  // A pixel buffer smaller than the image's size says leaves the image untouched.
  if (image.pixels.size() < width * height * 4) return;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // Cells start 10 px from the left and step by 18 px; a glyph is 5 columns of 3 px, 15 px wide,
    // so 3 px separate cells; e.g. the third character starts at x 46.
    const std::uint64_t x0 = 10 + 18 * std::uint64_t{i};
    // Every later cell lies farther right still.
    if (x0 >= width) break;
    const std::optional<std::uint64_t> glyph = caption_glyph(chars[i]);
    // An unknown character still takes its cell, so later characters keep their places.
    if (!glyph) continue;
    for (std::uint64_t r = 0; r < 7; ++r) {
      // Byte r of the glyph is row r, drawn top to bottom from y 10.
      const std::uint64_t row = (*glyph >> (8 * r)) & 0xFF;
      for (std::uint64_t c = 0; c < 5; ++c) {
        // Bit 4 of a row is its leftmost column and bit 0 its rightmost.
        if (((row >> (4 - c)) & 1) == 0) continue;
        // Each set bit fills a 3 by 3 block, so a glyph is 21 px tall.
        for (std::uint64_t dy = 0; dy < 3; ++dy) {
          const std::uint64_t y = 10 + 3 * r + dy;
          // Blocks past the bottom or right edge are clipped pixel by pixel rather than dropped
          // whole.
          if (y >= height) continue;
          for (std::uint64_t dx = 0; dx < 3; ++dx) {
            const std::uint64_t x = x0 + 3 * c + dx;
            if (x >= width) continue;
            std::copy(CAPTION_INK.begin(), CAPTION_INK.end(),
                      image.pixels.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4));
          }
        }
      }
    }
  }
}

// Props ---------------------------------------------------------------------------

std::array<Prop, 6> render_racer_car_props(Renderer& renderer, const Camera& camera, double aspect,
                                           const racer_mesh::CarParts& parts, const Rgba& body,
                                           const Rgba& accent, const Mat4& model) {
  // The returned array holds six props, so parts are made for indices 0 to 5.
  const std::array<const Mesh*, racer_mesh::CarParts::kPartCount> meshes = parts.meshes();
  auto make = [&](std::size_t part) {
    // Steer 0: the front wheels keep the car's own matrix.
    Prop p = renderer.create_prop(
        *meshes[part],
        app::car_part_uniform(camera, aspect, part, body, accent, model, parts.pivots, 0.0));
    p.outline = part < 5;  // lights and exhausts go without ink
    return p;
  };
  // The props come back in part order, the order add_car draws them.
  return {make(0), make(1), make(2), make(3), make(4), make(5)};
}

// The frame -----------------------------------------------------------------------

skorv3d_contract::Result<std::optional<RgbaImage>> render_racer_frame_with(
    const skorv_racer_sim::racer::RacerSim& racer, const racer_mesh::CarSpec& car,
    const road::MapSpec* map, std::optional<std::string_view> caption, std::uint32_t width,
    std::uint32_t height, const Camera& camera, const std::optional<ExtraCar>& extra) {
  // Sizes below 2 are raised to 2 before the aspect is taken, so the aspect comes from the sizes
  // actually rendered.
  width = std::max<std::uint32_t>(width, 2);
  height = std::max<std::uint32_t>(height, 2);
  const double aspect = static_cast<double>(width) / static_cast<double>(height);
  const double b = SCENE_GROUND_HEIGHT;
  const double car_x = racer.car.x;
  const double car_z = racer.car.z;

  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok()) return Err{requested.error()};
  // No device available is not an error: the frame returns an empty optional so callers can tell
  // it apart from a failure.
  if (!requested->has_value()) return std::optional<RgbaImage>{};
  render_gpu::headless::HeadlessDevice headless = std::move(**requested);

  const racer_mesh::CarParts parts = racer_mesh::car_mesh(car);
  Renderer renderer =
      Renderer::new_multisampled(headless.device, headless.queue,
                                 gpu::TextureFormat::Rgba8UnormSrgb, width, height, parts.body, 1);
  renderer.clear_color = RACER_FRAME_SKY;
  const GroundPalette palette = GroundPalette::for_map(map);
  // The car as the live views draw it, riding a ramp's slope.
  const std::vector<RampInReach> ramps = racer_ramps_in_reach(racer);
  // The shown car height uses the gravity of a default-constructed tuning.
  const double car_y =
      shown_car(racer, ramps, skorv_racer_sim::racer::GroundVehicleTuning{}.gravity).y;
  // The viewer is in world coordinates, like every model in this frame, so no origin shift is
  // needed.
  const FrameLook look{camera, aspect, scene_viewer(camera.eye, car_x, car_y, car_z)};
  const Mat4 identity = Mat4::identity();
  const SceneSource source = scene_source(racer);
  DrawList list;

  // The road, its centre line and its rails. A layer without quads (an
  // authored map with no street in reach) gets no prop at all; one the GPU
  // cannot hold is this frame's error.
  const RouteQuads route = racer_scene_route_quads(racer, map, b);
  const std::optional<double> rail_height = route_rail_height(map);
  const std::uint64_t max_buffer = headless.device.limits().max_buffer_size;
  // An empty mesh makes no prop; a mesh the device refuses returns the refusal, which each caller
  // below turns into this frame's error.
  const auto add_route = [&](const Mesh& mesh, const Rgba& color,
                             bool outline) -> std::optional<std::string> {
    if (mesh.vertices.empty()) return std::nullopt;
    if (auto refusal = app::route_mesh_refusal(mesh, max_buffer)) return refusal;
    list.add(renderer.create_prop(mesh, racer_frame_scenery_block(camera, aspect, identity, color)),
             outline);
    return std::nullopt;
  };
  if (auto refusal = add_route(app::route_surface_mesh(route.strip), palette.road, false)) {
    return Err{*refusal};
  }
  const std::vector<RoadQuad> dashes = racer_scene_centerline_quads(racer, b);
  if (auto refusal = add_route(app::route_surface_mesh(dashes), CENTERLINE_COLOR, false)) {
    return Err{*refusal};
  }
  // Rails are built only when the map has a rail height; rails_for_view first lets the quads in
  // the view's way give way.
  if (rail_height) {
    const auto height = static_cast<float>(*rail_height);
    std::vector<RoadQuad> in_view;
    const Mesh rails = racer_mesh::rail_barrier_strip_mesh(
        rails_for_view(route.rails, height, look.viewer, in_view), height);
    if (auto refusal = add_route(rails, palette.rail, true)) return Err{*refusal};
  }

  // Side roads of a generated network: barriers even where the map has none,
  // so that a shortcut always reads as a road of its own.
  if (source == SceneSource::Network) {
    const road::RouteCursor& cursor = racer.network->cursor;
    const SideRoadLook side_look{camera, aspect, palette.road, palette.rail};
    for (Prop& p :
         secret_edge_props(racer.network->source, cursor, app::side_road_blocks(cursor.edge),
                           renderer, b, side_look, rail_height.value_or(GUARD_RAIL_HEIGHT))) {
      list.props.push_back(std::move(p));
    }
  }

  // The ground is added after the road layers, matching the live draw order where the road comes
  // first.
  list.add(
      renderer.create_prop(render_gpu::ground::ground_mesh(car_x, car_z, b),
                           racer_frame_scenery_block(camera, aspect, identity, palette.ground)),
      false);

  // Scenery: the live frame's lists, with the midground only when a map is
  // given.
  const SceneryLists scenery =
      racer_scenery_lists(racer, {.billboards = true, .midground = map != nullptr});
  {
    const Mesh mesa = racer_mesh::mesa_mesh();
    for (const Obstacle& o : scenery.dressing) {
      add_placed(renderer, list, look, mesa, mesa_placement(o, palette, b));
    }
    for (const Obstacle& o : scenery.midground) {
      add_placed(renderer, list, look, mesa, mesa_placement(o, palette, b));
    }
  }
  {
    const std::array<Mesh, 4> shapes = {dome_mesh(), racer_mesh::rock_slab_mesh(),
                                        racer_mesh::cactus_mesh(),
                                        racer_mesh::barrel_cactus_mesh()};
    for (const Obstacle& o : scenery.obstacles) {
      // The obstacle's shape picks one of the four meshes, in dome, rock slab, cactus, barrel
      // cactus order.
      add_placed(renderer, list, look, shapes[static_cast<std::size_t>(obstacle_shape(o))],
                 obstacle_placement(o, palette, b));
    }
  }
  // Ramps are placed only for a generated network, although ramps in reach were found earlier for
  // every racer.
  if (racer.network) {
    const Mesh wedge = ramp_wedge_mesh();
    // The air over a wedge's slope lies inside its box, so a ramp in the
    // view's way turns see-through rather than giving way.
    for (const ScenePlacement& p : racer_ramp_placements(ramps, b, look.viewer)) {
      add_placed(renderer, list, look, wedge, p, false);
    }
  }
  if (!scenery.billboards.empty()) {
    const Mesh dome = dome_mesh();
    for (const Obstacle& o : scenery.billboards) {
      add_placed(renderer, list, look, dome, billboard_placement(o, b));
    }
  }

  // Buildings and furniture, only on road graphs of a map with buildings.
  const double density = map != nullptr ? map->normalized().building_density : 0.0;
  const BuildingLists buildings = racer_building_lists(racer, density);
  const CameraUniform frame_block = racer_frame_scenery_block(camera, aspect, identity, {});
  for (const Obstacle& plot : buildings.plots) {
    for (Prop& p : building_plot_props_next(renderer, plot, b, frame_block)) {
      list.add_solid(std::move(p), look.viewer);
    }
  }
  if (!buildings.items.empty()) {
    // The furniture meshes are only built when there is furniture to place.
    const std::array<Mesh, 5> furniture = racer_furniture_pool_meshes();
    for (const Obstacle& item : buildings.items) {
      list.add_solid(renderer.create_prop(
                         furniture[furniture_shape(item)],
                         racer_frame_scenery_block(camera, aspect, racer_furniture_model(item, b),
                                                   furniture_color(item))),
                     look.viewer);
    }
  }

  // The goal beacon, on every road source.
  {
    // The beacon reuses the building mesh, scaled and stood on the ground at the goal.
    Trs beacon;
    beacon.pos = {racer.goal.x, b, racer.goal.z};
    beacon.scale = GOAL_BEACON_SCALE;
    list.add_solid(renderer.create_prop(racer_mesh::building_mesh(),
                                        racer_frame_scenery_block(camera, aspect, beacon.to_mat4(),
                                                                  GOAL_BEACON_COLOR)),
                   look.viewer);
  }

  // Cars: crashed cops, cops, the player, the extra car.
  {
    // One police mesh serves every crashed and chasing cop.
    const racer_mesh::CarParts police = racer_mesh::police_car_mesh(police_spec());
    const std::array<Rgba, 3> police_paint = racer_mesh::car_palette("police");
    for (const skorv_racer_sim::cop::CrashedCop& cop : racer.crashed_cops) {
      add_car(renderer, list, look, police, police_paint[0], police_paint[2],
              crashed_cop_model(cop));
    }
    for (const skorv_racer_sim::cop::CopState& cop : racer.heat.cops) {
      add_car(renderer, list, look, police, police_paint[0], police_paint[2],
              car_model(cop.car.x, cop.car.y, cop.car.z, cop.car.heading));
    }
  }
  {
    const std::array<Rgba, 3> paint = racer_mesh::car_palette(car.paint);
    // The own car is turned by its heading only, with no gear-kick pitch, at the shown height.
    add_car(renderer, list, look, parts, app::hit_flash_body_color(paint[0], racer.hit_flash),
            paint[2], car_model(car_x, car_y, car_z, racer.car.heading));
  }
  // The shadow uses the shown height, so a car carried off a ramp's lip gets its spot.
  skorv_racer_sim::racer::CarState shown = racer.car;
  shown.y = car_y;
  if (const std::optional<ScenePlacement> shadow = air_shadow_placement(shown, b)) {
    list.add(renderer.create_prop(
                 racer_mesh::air_shadow_mesh(),
                 racer_frame_scenery_block(camera, aspect, shadow->model(), shadow->color)),
             false);
  }
  // The extra car is drawn last, in its own paint, without a hit flash.
  if (extra) {
    const racer_mesh::CarParts extra_parts = racer_mesh::car_mesh(extra->spec);
    const std::array<Rgba, 3> paint = racer_mesh::car_palette(extra->spec.paint);
    add_car(renderer, list, look, extra_parts, paint[0], paint[2],
            car_model(extra->x, extra->y, extra->z, extra->heading));
  }

  // The render target is made only after every prop exists; any failure here returns an error.
  auto target = render_gpu::headless::make_color_target(headless.device, width, height);
  if (!target.ok()) return Err{target.error()};
  auto view = target->create_view();
  if (!view.ok()) return Err{view.error()};
  // Taken after the last add, so every pointer stays valid through rendering and readback.
  const std::vector<const Prop*> draw = list.pointers();
  renderer.render_props(*view, draw);

  auto image = render_gpu::headless::read_color_texture(headless.device, headless.queue, *target,
                                                        width, height);
  if (!image.ok()) return Err{image.error()};
  // The caption is stamped on the read-back pixels, so it is never lit, outlined or hidden by the
  // scene.
  if (caption && !caption->empty()) stamp_caption(*image, *caption);
  return std::optional<RgbaImage>{std::move(*image)};
}

}  // namespace playtest
