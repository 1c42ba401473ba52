#include "scene/view_clearance.h"

#include <algorithm>
#include <cmath>

#include "route/route_stations.h"
#include "sim/road_wall.h"
#include "sim/segment_foot.h"

namespace playtest {

namespace view_clearance {

// The part [enter, leave] of a segment still kept, as fractions of it.
struct Kept {
  double enter = 0.0;
  double leave = 1.0;

  // Keeps the part of the segment where the linear f(t) = fa + t (fb - fa)
  // is at most `limit`; false once nothing is left.
  bool keep_below(double fa, double fb, double limit) {
    const double d = fb - fa;
    if (d == 0.0) return fa <= limit;
    const double t = (limit - fa) / d;
    if (d > 0.0) {
      leave = std::min(leave, t);
    } else {
      enter = std::max(enter, t);
    }
    return enter <= leave;
  }
};

// A segment cut to a widened box: the part kept, its ends in the box's own
// coordinates (from the box's centre) and the widening along each of its
// axes, in those coordinates.
struct InBox {
  Kept kept;
  std::array<double, 3> la{}, lb{}, margin{};
};

double dot(const std::array<double, 3>& u, const std::array<double, 3>& v) {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

std::array<double, 3> cross(const std::array<double, 3>& u, const std::array<double, 3>& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

std::optional<InBox> cut_to_box(const std::array<float, 16>& model,
                                const std::array<float, 3>& center,
                                const std::array<float, 3>& half_extent,
                                const std::array<double, 3>& a, const std::array<double, 3>& b,
                                double clearance) {
  // The model's three axes as columns.
  std::array<std::array<double, 3>, 3> axis{};
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t r = 0; r < 3; ++r) axis[c][r] = static_cast<double>(model[4 * c + r]);
  }
  const double det = dot(axis[0], cross(axis[1], axis[2]));
  if (!(std::fabs(det) > 1e-12)) return std::nullopt;
  // Cramer's rule: a point in model coordinates, axis by axis.
  const std::array<std::array<double, 3>, 3> dual = {
      cross(axis[1], axis[2]), cross(axis[2], axis[0]), cross(axis[0], axis[1])};
  InBox in;
  std::array<double, 3> da{}, db{};
  for (std::size_t r = 0; r < 3; ++r) {
    da[r] = a[r] - static_cast<double>(model[12 + r]);
    db[r] = b[r] - static_cast<double>(model[12 + r]);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    in.la[i] = dot(dual[i], da) / det - static_cast<double>(center[i]);
    in.lb[i] = dot(dual[i], db) / det - static_cast<double>(center[i]);
    in.margin[i] = clearance / std::sqrt(dot(axis[i], axis[i]));
    const double reach = static_cast<double>(half_extent[i]) + in.margin[i];
    if (!std::isfinite(in.la[i]) || !std::isfinite(in.lb[i])) return std::nullopt;
    if (!in.kept.keep_below(in.la[i], in.lb[i], reach) ||
        !in.kept.keep_below(-in.la[i], -in.lb[i], reach)) {
      return std::nullopt;
    }
  }
  return in;
}

// The barrier of a rail quad as a box: across from p0 to p1, up by the drop,
// along from p0 to p3.
std::array<float, 16> rail_box(const RoadQuad& q, float drop) {
  const Corner& p0 = q.corners[0];
  const Corner& p1 = q.corners[1];
  const Corner& p3 = q.corners[3];
  return {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2], 0.0f, 0.0f,  drop,         0.0f,  0.0f,
          p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2], 0.0f, p0[0], p0[1] - drop, p0[2], 1.0f};
}

// Whether a rail quad stands beside the car whose middle is at (x, z): its
// centre line, from the middle of its near end to that of its far end,
// within its half width, the widest car's half width and the reach of it.
// The simulation's own foot on a segment, in double: the corners are single
// floats, but a foot worked in them costs the view's rail step no less (the
// step is some 39,000 instructions a view on the city, this test under 200
// of them either way).
bool beside_car(const RoadQuad& q, double x, double z) {
  const auto& c = q.corners;
  const auto mid = [&](std::size_t i, std::size_t j, std::size_t axis) {
    return 0.5 * (static_cast<double>(c[i][axis]) + c[j][axis]);
  };
  const double half = 0.5 * std::hypot(static_cast<double>(c[1][0]) - c[0][0],
                                       static_cast<double>(c[1][2]) - c[0][2]);
  const double gap = skorv_racer_sim::road::segment_foot_between(mid(0, 1, 0), mid(0, 1, 2),
                                                                 mid(3, 2, 0), mid(3, 2, 2), x, z)
                         .distance;
  return gap <= half + WALL_CAR_HALF_WIDTH + RAIL_BESIDE_CAR_REACH;
}

// The run each quad belongs to, numbered from 0: the builder's runs in
// their order, then each quad in none as a run of its own.
std::vector<std::size_t> run_labels(std::span<const RoadQuad> rails,
                                    std::span<const RailRun> runs) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> label(rails.size(), kNone);
  std::size_t next = 0;
  for (const RailRun& run : runs) {
    for (std::size_t k = 0, i = run.first; k < run.count && i < rails.size();
         ++k, i += run.stride) {
      label[i] = next;
    }
    ++next;
  }
  for (std::size_t& l : label) {
    if (l == kNone) l = next++;
  }
  return label;
}

// Whether the eye jumped round the car between two frames (looking back,
// or a new camera): its place from the car moved by more than half its
// reach. A rail held for the old line of sight has nothing to do with the
// new one.
bool camera_cut(const std::array<double, 3>& was, const std::array<double, 3>& now) {
  const std::array<double, 3> d = {now[0] - was[0], now[1] - was[1], now[2] - was[2]};
  return !(4.0 * dot(d, d) <= dot(was, was));
}

// The frames the line has been clear of the held quad standing where `q`
// stands (its middle inside that quad's barrier), if one is held.
std::optional<int> held_frames(std::span<const RailGiveWay::Held> held, const RoadQuad& q,
                               float drop) {
  constexpr double kSame = 0.05;
  std::array<double, 3> mid{};
  for (const Corner& c : q.corners) {
    for (std::size_t k = 0; k < 3; ++k) mid[k] += 0.25 * static_cast<double>(c[k]);
  }
  mid[1] -= 0.5 * static_cast<double>(drop);
  for (const RailGiveWay::Held& h : held) {
    if (segment_in_box(rail_box(h.quad, drop), {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, mid, mid,
                       kSame)) {
      return h.clear_frames;
    }
  }
  return std::nullopt;
}

// How near the line of sight comes to what `within` tests, to a hundredth
// up to `reach` (reach when it stays farther): `within(gap)` holds when the
// line comes within gap of it, and keeps holding for every wider gap.
template <class Within>
double sight_gap(const Within& within, double reach) {
  if (!within(reach)) return reach;
  double lo = 0.0, hi = reach;
  while (hi - lo > 0.01) {
    const double mid = (lo + hi) / 2.0;
    (within(mid) ? hi : lo) = mid;
  }
  return hi;
}

}  // namespace view_clearance

std::optional<std::pair<double, double>> segment_in_box(const std::array<float, 16>& model,
                                                        const std::array<float, 3>& center,
                                                        const std::array<float, 3>& half_extent,
                                                        const std::array<double, 3>& a,
                                                        const std::array<double, 3>& b,
                                                        double clearance) {
  const std::optional<view_clearance::InBox> in =
      view_clearance::cut_to_box(model, center, half_extent, a, b, clearance);
  if (!in) return std::nullopt;
  return std::pair{in->kept.enter, in->kept.leave};
}

std::optional<std::pair<double, double>> segment_in_wedge(const std::array<float, 16>& model,
                                                          const std::array<double, 3>& a,
                                                          const std::array<double, 3>& b,
                                                          double clearance) {
  std::optional<view_clearance::InBox> in =
      view_clearance::cut_to_box(model, RAMP_WEDGE_CENTER, RAMP_WEDGE_HALF_EXTENT, a, b, clearance);
  if (!in) return std::nullopt;
  // Under the slope: height over the base at most the run from the low end.
  if (!in->kept.keep_below(in->la[1] - in->la[2], in->lb[1] - in->lb[2], in->margin[1])) {
    return std::nullopt;
  }
  return std::pair{in->kept.enter, in->kept.leave};
}

bool box_holds_eye(const std::array<float, 16>& model, const std::array<float, 3>& center,
                   const std::array<float, 3>& half_extent, const std::array<double, 3>& eye) {
  return segment_in_box(model, center, half_extent, eye, eye, EYE_CLEARANCE).has_value();
}

bool prop_holds_eye(const render_gpu::renderer::Prop& prop, const std::array<double, 3>& eye) {
  return box_holds_eye(prop.uniform.model, prop.center, prop.half_extent, eye);
}

SceneViewer scene_viewer(const std::array<double, 3>& eye, double car_x, double car_y,
                         double car_z) {
  return {eye, {car_x, car_y + CAR_MIDDLE_LIFT, car_z}};
}

bool box_blocks_view(const std::array<float, 16>& model, const std::array<float, 3>& center,
                     const std::array<float, 3>& half_extent, const SceneViewer& viewer) {
  return segment_in_box(model, center, half_extent, viewer.eye, viewer.car, EYE_CLEARANCE)
      .has_value();
}

bool prop_blocks_view(const render_gpu::renderer::Prop& prop, const SceneViewer& viewer) {
  return box_blocks_view(prop.uniform.model, prop.center, prop.half_extent, viewer);
}

bool wedge_blocks_view(const std::array<float, 16>& model, const SceneViewer& viewer) {
  return segment_in_wedge(model, viewer.eye, viewer.car, EYE_CLEARANCE).has_value();
}

double box_sight_gap(const std::array<float, 16>& model, const std::array<float, 3>& center,
                     const std::array<float, 3>& half_extent, const SceneViewer& viewer,
                     double reach) {
  return view_clearance::sight_gap(
      [&](double gap) {
        return segment_in_box(model, center, half_extent, viewer.eye, viewer.car, gap).has_value();
      },
      reach);
}

double wedge_sight_gap(const std::array<float, 16>& model, const SceneViewer& viewer,
                       double reach) {
  return view_clearance::sight_gap(
      [&](double gap) { return segment_in_wedge(model, viewer.eye, viewer.car, gap).has_value(); },
      reach);
}

double solid_sink_depth(const std::array<float, 16>& model, const std::array<float, 3>& center,
                        const std::array<float, 3>& half_extent, const SceneViewer& viewer) {
  // The part of the height to sink for a part of the line, read with a reach.
  const auto sunk_for = [&](const SceneViewer& part, double reach) {
    const double gap = box_sight_gap(model, center, half_extent, part, EYE_CLEARANCE + reach);
    return std::clamp((EYE_CLEARANCE + reach - gap) / reach, 0.0, 1.0);
  };
  // The whole line by the near reach: it reaches the whole height where the
  // view leaves the prop out, by the car too. Along the eye's part the wide
  // reach sinks it sooner (and never less).
  double t = sunk_for(viewer, SOLID_SINK_CAR_REACH);
  const std::array<double, 3> along = {viewer.car[0] - viewer.eye[0], viewer.car[1] - viewer.eye[1],
                                       viewer.car[2] - viewer.eye[2]};
  const double length = std::sqrt(view_clearance::dot(along, along));
  if (length > SOLID_SINK_CAR_KEEP) {
    const double k = 1.0 - SOLID_SINK_CAR_KEEP / length;
    const SceneViewer eye_part = {
        viewer.eye,
        {viewer.eye[0] + k * along[0], viewer.eye[1] + k * along[1], viewer.eye[2] + k * along[2]}};
    t = std::max(t, sunk_for(eye_part, SOLID_SINK_REACH));
  }
  if (!(t > 0.0)) return 0.0;
  // The box's height under the model: each of its axes' rise.
  double height = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    height += 2.0 * std::fabs(static_cast<double>(model[4 * i + 1])) *
              static_cast<double>(half_extent[i]);
  }
  return t * height;
}

void sink_for_view(render_gpu::renderer::Prop& prop, const SceneViewer& viewer) {
  const double depth = solid_sink_depth(prop.uniform.model, prop.center, prop.half_extent, viewer);
  if (!(depth > 0.0)) return;
  render_gpu::renderer::CameraUniform block = prop.uniform;
  block.model[13] = static_cast<float>(static_cast<double>(block.model[13]) - depth);
  prop.restage(block);
}

std::vector<std::size_t> rails_in_view(std::span<const RoadQuad> rails, float drop,
                                       const SceneViewer& viewer, std::span<const RailRun> runs) {
  RailGiveWay fresh;
  return rails_in_view(rails, drop, viewer, fresh, runs);
}

std::vector<std::size_t> rails_in_view(std::span<const RoadQuad> rails, float drop,
                                       const SceneViewer& viewer, RailGiveWay& memory,
                                       std::span<const RailRun> runs) {
  std::vector<std::size_t> out;
  const std::array<double, 3> eye_from_car = {
      viewer.eye[0] - viewer.car[0], viewer.eye[1] - viewer.car[1], viewer.eye[2] - viewer.car[2]};
  if (memory.eye_from_car && view_clearance::camera_cut(*memory.eye_from_car, eye_from_car)) {
    memory.held.clear();
  }
  memory.eye_from_car = eye_from_car;
  std::vector<RailGiveWay::Held> was;
  was.swap(memory.held);
  if (!(drop > 0.0f)) return out;
  // Only quads near the line of sight can be in its way; a quad is at most
  // a station step long. The run that gives way reaches as far.
  constexpr double kNear = 2.0 * SAMPLE_STEP;
  const double lo_x = std::min(viewer.eye[0], viewer.car[0]) - kNear;
  const double hi_x = std::max(viewer.eye[0], viewer.car[0]) + kNear;
  const double lo_z = std::min(viewer.eye[2], viewer.car[2]) - kNear;
  const double hi_z = std::max(viewer.eye[2], viewer.car[2]) + kNear;
  const auto near_view = [&](const RoadQuad& q) {
    const Corner& p0 = q.corners[0];
    return p0[0] >= lo_x && p0[0] <= hi_x && p0[2] >= lo_z && p0[2] <= hi_z;
  };
  const auto blocks = [&](const RoadQuad& q, double clearance) {
    return segment_in_box(view_clearance::rail_box(q, drop), {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},
                          viewer.eye, viewer.car, clearance)
        .has_value();
  };
  // Each quad near the view: the frames the line has been clear of it by
  // the show margin, while it is held; none once it may show.
  std::vector<std::optional<int>> clear_for(rails.size());
  // The runs beside the car stand, every quad of them.
  const std::vector<std::size_t> run_of = view_clearance::run_labels(rails, runs);
  const std::size_t run_count =
      run_of.empty() ? 0 : *std::max_element(run_of.begin(), run_of.end()) + 1;
  std::vector<bool> run_stands(run_count, false);
  // The runs a quad near the view gives way for, every quad of them near it
  // going with it, so that no quad shows and drops again as the car passes
  // along it.
  std::vector<bool> run_gives(run_count, false);
  for (std::size_t i = 0; i < rails.size(); ++i) {
    if (near_view(rails[i]) && view_clearance::beside_car(rails[i], viewer.car[0], viewer.car[2])) {
      run_stands[run_of[i]] = true;
    }
  }
  for (std::size_t i = 0; i < rails.size(); ++i) {
    if (!near_view(rails[i]) || run_stands[run_of[i]]) continue;
    const std::optional<int> held = view_clearance::held_frames(was, rails[i], drop);
    if (blocks(rails[i], EYE_CLEARANCE) || (held && blocks(rails[i], RAIL_SHOW_CLEARANCE))) {
      clear_for[i] = 0;
    } else if (held && *held + 1 < RAIL_SHOW_FRAMES) {
      clear_for[i] = *held + 1;
    }
    if (clear_for[i]) run_gives[run_of[i]] = true;
  }
  for (std::size_t i = 0; i < rails.size(); ++i) {
    if (!near_view(rails[i]) || !run_gives[run_of[i]]) continue;
    out.push_back(i);
    // A quad of a sunk run that the line passes within the show margin of
    // is held too, though it was not in the way itself, so the hold goes
    // along the rail with the car.
    if (!clear_for[i] && blocks(rails[i], RAIL_SHOW_CLEARANCE)) clear_for[i] = 0;
    if (clear_for[i]) memory.held.push_back({rails[i], *clear_for[i]});
  }
  return out;
}

std::span<const RoadQuad> rails_for_view(std::span<const RoadQuad> rails, float drop,
                                         const SceneViewer& viewer, std::vector<RoadQuad>& scratch,
                                         std::span<const RailRun> runs) {
  RailGiveWay fresh;
  return rails_for_view(rails, drop, viewer, fresh, scratch, runs);
}

std::span<const RoadQuad> rails_for_view(std::span<const RoadQuad> rails, float drop,
                                         const SceneViewer& viewer, RailGiveWay& memory,
                                         std::vector<RoadQuad>& scratch,
                                         std::span<const RailRun> runs) {
  const std::vector<std::size_t> in_way = rails_in_view(rails, drop, viewer, memory, runs);
  if (in_way.empty()) return rails;
  scratch.assign(rails.begin(), rails.end());
  sink_rail_quads(scratch, in_way);
  return scratch;
}

void sink_rail_quads(std::span<RoadQuad> rails, std::span<const std::size_t> which) {
  for (std::size_t i : which) {
    if (i >= rails.size()) continue;
    for (Corner& c : rails[i].corners) c[1] -= static_cast<float>(SUNK_RAIL_DROP);
  }
}

}  // namespace playtest
