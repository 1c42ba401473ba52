/*
 * Builds the road network's blocks from the spine and caches them. main_edge copies six spine
 * segments into one edge. secret_edge fits an equal-tangent biarc from junction k to junction k +
 * 2 and keeps it only when it rejoins smoothly, gently and short. edge_ramps and fork_billboards
 * dress edges from seeded hash streams, and materialize_block gathers a block's edges and ramps
 * into a StoredBlock. NetworkGraph keeps a deque of at most MAX_RESIDENT_BLOCKS consecutive blocks
 * behind one mutex; every query goes through with_block, which slides the store forward on demand
 * or rebuilds older blocks outside it.
 */
#include "sim/road_network.h"

#include <cmath>
#include <exception>
#include <numbers>

#include "contract/fatal.h"
#include "sim/plane_distance.h"
#include "sim/ramp.h"
#include "sim/road_hash.h"
#include "sim/road_spine.h"
#include "sim/road_window.h"
#include "sim/saturating_cast.h"

namespace skorv_racer_sim::road {
namespace {

constexpr double SECRET_MAX_CURVATURE = 1.0 / 45.0;  // radius 45 or wider
constexpr double SECRET_MAX_LENGTH = 899.5;
// ORed into the block index so the billboard streams differ from the block's secret-edge draw,
// which uses the same FORK_SEED; bit 63 changes hi32 and so the hash.
constexpr std::uint64_t BILLBOARD_KEY_BIT = std::uint64_t{1} << 63;

// A NaN density counts as 0: a network must equal itself, and a NaN would let
// every eligible edge through the ramp draw.
double clamp_density(double density) {
  // The negated test sends NaN and negatives alike to 0; for example -0.3 gives 0 and 1.7 gives 1.
  if (!(density > 0.0)) return 0.0;
  return density < 1.0 ? density : 1.0;
}

double spine_start_of_segment(std::uint64_t segment) {
  return static_cast<double>(segment) * SEGMENT_LENGTH;
}

bool corridor_hit(const RouteEdge& edge, double cx, double cy, double radius) {
  // Samples about every 2 units along the edge: length 7 gives n = 4 samples at 0, 1.75, 3.5 and
  // 5.25, then the end point at 7. A sample hits when the circle's edge comes within reach of the
  // centre line.
  const std::uint64_t n = saturating_u64(std::ceil(edge.length * 0.5));
  const double reach = secret_corridor_reach(edge);
  const double steps = static_cast<double>(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const RoadPose p = edge.point_at(edge.length * static_cast<double>(i) / steps);
    if (reach >= plane_distance(cx, cy, p.x, p.y) - radius) return true;
  }
  // The end point closes the test; a zero-length edge has no samples to divide.
  const RoadPose p = edge.point_at(n > 0 ? edge.length * steps / steps : edge.length);
  return reach >= plane_distance(cx, cy, p.x, p.y) - radius;
}

// The first arc of an equal-tangent biarc leg: from a point with a heading to
// a target point. False when the leg turns a quarter turn or more.
struct Leg {
  double curvature = 0.0;
  double length = 0.0;
  double end_heading = 0.0;
};

// phi is the angle from the heading to the chord. A circular arc with that tangent angle has
// curvature 2 sin(phi) / chord and turns by 2 phi. Example: chord 100 and phi 0.1 give k ≈
// 0.0019967, length ≈ 100.17 and an end heading 0.2 past the start.
bool biarc_leg(double fx, double fy, double heading, double tx, double ty, Leg& leg) {
  const double chord = plane_distance(tx, ty, fx, fy);
  if (chord < 1e-9) return false;
  const double phi = wrap_angle(std::atan2(ty - fy, tx - fx) - heading);
  if (std::fabs(phi) >= std::numbers::pi / 2.0) return false;
  if (std::fabs(phi) < 1e-9) {
    leg = {0.0, chord, heading};
    return true;
  }
  const double k = 2.0 * std::sin(phi) / chord;
  leg = {k, 2.0 * phi / k, heading + 2.0 * phi};
  return true;
}

}  // namespace

RouteEdge main_edge(std::uint64_t k) {
  k = bounded_block(k);
  RouteEdge e;
  e.pieces.reserve(BLOCK_SEGMENTS);
  for (std::uint64_t j = 0; j < BLOCK_SEGMENTS; ++j) {
    const RoadSegment seg = segment_at(BLOCK_SEGMENTS * k + j).first;
    e.pieces.push_back({SEGMENT_LENGTH * static_cast<double>(j), SEGMENT_LENGTH, seg.curvature,
                        seg.heading, seg.x, seg.y});
  }
  e.from = k;
  e.to = k + 1;
  e.half_width = MAIN_HALF_WIDTH;
  e.length = BLOCK_LENGTH;
  e.kind = 0;
  return e;
}

std::optional<RouteEdge> secret_edge(std::uint64_t k) {
  k = bounded_block(k);
  // The period is fixed: the road generators read no map setting.
  if (k == 0 || k % SECRET_PERIOD != 0) return std::nullopt;
  if (!(lcg_unit(hash_stream(k, FORK_SEED)) < SECRET_CHANCE)) return std::nullopt;

  // s2 is the pose at junction k + 2, twelve segments ahead, where the side road must rejoin.
  const RoadSegment s1 = segment_at(BLOCK_SEGMENTS * k).first;
  const RoadSegment s2 = segment_at(BLOCK_SEGMENTS * k + 2 * BLOCK_SEGMENTS).first;
  const double a1 = s1.heading;
  const double a2 = s2.heading;
  const double t1x = std::cos(a1), t1y = std::sin(a1);
  const double t2x = std::cos(a2), t2y = std::sin(a2);
  const double dx = s2.x - s1.x, dy = s2.y - s1.y;
  const double dd = dx * dx + dy * dy;
  if (dd < 1e-12) return std::nullopt;

  // Tangent length of the equal-tangent biarc.
  double alpha;
  // w is |t1 - t2|². The tangent length solves |d - alpha (t1 + t2)| = 2 alpha, the equal-tangent
  // condition, which reduces to w alpha² + 2 u alpha - dd = 0. When the tangents are parallel, w
  // vanishes and the equation becomes linear, giving dd / (4 u).
  const double w = 2.0 * (1.0 - (t1x * t2x + t1y * t2y));
  if (w > 1e-9) {
    const double u = dx * (t1x + t2x) + dy * (t1y + t2y);
    alpha = (std::sqrt(u * u + dd * w) - u) / w;
  } else {
    const double u = t1x * dx + t1y * dy;
    if (std::fabs(u) < 1e-9) return std::nullopt;
    alpha = dd / (4.0 * u);
  }
  if (!std::isfinite(alpha) || alpha <= 1e-9) return std::nullopt;

  // The joint is the midpoint of the two tangent control points, s1 + alpha t1 and s2 - alpha t2.
  const double mx = (s1.x + s2.x + alpha * (t1x - t2x)) / 2.0;
  const double my = (s1.y + s2.y + alpha * (t1y - t2y)) / 2.0;
  Leg first, second;
  if (!biarc_leg(s1.x, s1.y, a1, mx, my, first)) return std::nullopt;
  if (!biarc_leg(mx, my, first.end_heading, s2.x, s2.y, second)) return std::nullopt;

  // The second leg must arrive on the spine's own heading, within 1e-6, so the side road merges
  // without a kink.
  const double miss = wrap_angle(second.end_heading - a2);
  const bool joins = miss != -std::numbers::pi && std::fabs(miss) <= 1e-6;
  const bool real_lengths = std::isfinite(first.length) && first.length > 0.0 &&
                            std::isfinite(second.length) && second.length > 0.0;
  const bool gentle = std::fabs(first.curvature) <= SECRET_MAX_CURVATURE &&
                      std::fabs(second.curvature) <= SECRET_MAX_CURVATURE;
  if (!joins || !real_lengths || !gentle || !(first.length + second.length < SECRET_MAX_LENGTH)) {
    return std::nullopt;
  }

  // The second piece starts from the first arc's end pose, recomputed by arc_step so both pieces
  // share its exact values.
  const RoadPose joint = arc_step(RoadPose{s1.x, s1.y, a1}, first.curvature, first.length);
  RouteEdge e;
  e.pieces = {
      {0.0, first.length, first.curvature, a1, s1.x, s1.y},
      {first.length, second.length, second.curvature, joint.heading, joint.x, joint.y},
  };
  e.from = k;
  e.to = k + 2;
  e.half_width = SECRET_HALF_WIDTH;
  e.length = first.length + second.length;
  e.kind = 1;
  return e;
}

std::vector<RampSpec> edge_ramps(const RouteEdge& edge, double density) {
  const double d = clamp_density(density);
  if (d <= 0.0) return {};
  // The first draw of the edge's stream decides whether the edge gets a ramp at all. The second
  // draw places the deck start between 10% and 40% of the edge: length 450 with u2 = 0.5 gives t =
  // 112.5.
  const std::uint32_t s1 = hash_stream(edge_key(edge.from, edge.kind), RAMP_SEED);
  if (lcg_unit(s1) >= d) return {};
  const double u2 = lcg_unit(lcg_next(s1));
  const double t = (u2 * (0.4 - 0.1) + 0.1) * edge.length;
  const double e = t + RAMP_DECK_LENGTH;
  // The deck needs RAMP_LANDING_RUN of edge left after its end, or no ramp.
  if (t < 0.0 || edge.length - e < RAMP_LANDING_RUN) return {};
  const double theta_e = edge.point_at(e < edge.length ? e : edge.length).heading;
  // The deck and its run-out must lie on straight road aligned with the deck.
  for (const EdgePiece& p : edge.pieces) {
    // Each piece overlapping the span from deck start to the end of the landing run must be
    // straight.
    if (p.start < e + RAMP_LANDING_RUN && p.start + p.length > t) {
      if (p.curvature != 0.0) return {};
      if (!(std::fabs(wrap_angle(p.heading - theta_e)) <= 1e-6)) return {};
    }
  }
  // Road width minus 2, clamped to [2, 8]: MAIN half width 11 gives 20, clamped to 8; secret half
  // width 6 gives 10, also 8.
  double width = 2.0 * edge.half_width - 2.0;
  width = width < 2.0 ? 2.0 : (width > 8.0 ? 8.0 : width);
  return {RampSpec{t, 0.0, width, RAMP_GRADE, RAMP_DECK_LENGTH, edge.from, edge.kind}};
}

std::vector<Obstacle> fork_billboards(std::uint64_t k) {
  k = bounded_block(k);
  const std::optional<RouteEdge> secret = secret_edge(k);
  if (!secret) return {};
  // The billboards stand on the side the side road turns toward.
  const double side = secret->pieces.front().curvature >= 0.0 ? 1.0 : -1.0;
  const double fork = spine_start_of_segment(BLOCK_SEGMENTS * k);
  const std::uint64_t key = k | BILLBOARD_KEY_BIT;
  // Nine states, three per billboard: distance back from the fork, half size and lateral offset.
  std::uint32_t states[9];
  states[0] = hash_stream(key, FORK_SEED);
  for (int i = 1; i < 9; ++i) states[i] = lcg_next(states[i - 1]);
  constexpr double bases[3] = {10.0, 26.0, 42.0};
  std::vector<Obstacle> out;
  out.reserve(3);
  for (int j = 0; j < 3; ++j) {
    const double ua = lcg_unit(states[3 * j]);
    const double ub = lcg_unit(states[3 * j + 1]);
    const double uc = lcg_unit(states[3 * j + 2]);
    // The billboards stand 10 to 16, 26 to 32 and 42 to 48 units before the fork, clamped to spine
    // distance 0.
    const double back = fork - (6.0 * ua + bases[j]);
    const double s = back > 0.0 ? back : 0.0;
    const double half = ub * 0.8 + 1.6;
    // The lateral offset grows with the board's half size: half 2 puts the centre 18.3 to 20.3 out
    // on the side.
    const double lateral = side * (uc * 2.0 + ((half + 15.3) + 1.0));
    out.push_back(place_obstacle(key, s, lateral, half, spine_point(s)));
  }
  return out;
}

StoredBlock materialize_block(std::uint64_t k, double density) {
  k = bounded_block(k);
  StoredBlock b;
  // MAIN goes first; edge_by_id returns the first match and spine_point reads the front edge.
  b.edges.push_back(main_edge(k));
  if (std::optional<RouteEdge> secret = secret_edge(k)) b.edges.push_back(std::move(*secret));
  for (const RouteEdge& e : b.edges) {
    for (const RampSpec& r : edge_ramps(e, density)) b.ramps.push_back(r);
  }
  const auto [junction, start] = segment_at(BLOCK_SEGMENTS * k);
  b.index = k;
  b.x = junction.x;
  b.y = junction.y;
  b.heading = junction.heading;
  b.spine_distance = start;
  return b;
}

double secret_corridor_reach(const RouteEdge& edge) {
  return edge.half_width + WINDOW_SHOULDER;
}

bool block_secret_corridor_hit(std::uint64_t k, double centre_x, double centre_y, double radius) {
  const std::optional<RouteEdge> secret = secret_edge(k);
  return secret && corridor_hit(*secret, centre_x, centre_y, radius);
}

bool prop_reaches_a_secret_corridor(std::uint64_t first, std::uint64_t last, double centre_x,
                                    double centre_y, double radius) {
  // An empty range when first > last. The loop tests b == last before incrementing, so the
  // inclusive range ends exactly at last.
  if (first > last) return false;
  first = bounded_block(first);
  last = bounded_block(last);
  for (std::uint64_t b = first;; ++b) {
    if (block_secret_corridor_hit(b, centre_x, centre_y, radius)) return true;
    if (b == last) return false;
  }
}

// The residency guard. A holder that leaves by an exception may have left the
// store half-updated; later queries refuse to read it.
class NetworkGraph::Held {
 public:
  // Records the uncaught-exception count at entry, so the destructor sees only an exception thrown
  // while the lock was held, even when the guard itself was made during unwinding.
  explicit Held(const NetworkGraph& g) : g_(g), exceptions_(std::uncaught_exceptions()) {
    try {
      g_.residency_.lock();
    } catch (...) {
      skorv3d_contract::fatal("network residency lock");
    }
    // A poisoned store is unlocked before fatal is called, so the mutex is not left held.
    if (g_.poisoned_) {
      g_.residency_.unlock();
      skorv3d_contract::fatal("network residency lock");
    }
  }
  ~Held() {
    if (std::uncaught_exceptions() > exceptions_) g_.poisoned_ = true;
    g_.residency_.unlock();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  const NetworkGraph& g_;
  int exceptions_;
};

// Held cannot be copied, so returning it by value relies on C++17 guaranteed copy elision.
NetworkGraph::Held NetworkGraph::lock() const {
  return Held(*this);
}

// Blocks 0 to 127 are built eagerly with the clamped density; first_resident_ starts at 0.
NetworkGraph::NetworkGraph(double ramp_density) : ramp_density_(clamp_density(ramp_density)) {
  for (std::uint64_t k = 0; k < MAX_RESIDENT_BLOCKS; ++k) {
    blocks_.push_back(materialize_block(k, ramp_density_));
  }
}

template <class F>
auto NetworkGraph::with_block(std::uint64_t b, F&& f) const {
  b = bounded_block(b);
  {
    Held held = lock();
    // Blocks below first_resident_ skip this branch and take the transient path after the lock is
    // released.
    if (b >= first_resident_) {
      const std::uint64_t end = first_resident_ + blocks_.size();
      if (b >= end) {
        // Slide forward so that the store ends at b.
        const std::uint64_t new_first =
            b >= MAX_RESIDENT_BLOCKS - 1 ? b - (MAX_RESIDENT_BLOCKS - 1) : 0;
        if (end < new_first) {
          blocks_.clear();
          first_resident_ = new_first;
        } else {
          while (!blocks_.empty() && first_resident_ < new_first) {
            blocks_.pop_front();
            ++first_resident_;
          }
          if (blocks_.empty()) first_resident_ = new_first;
        }
        for (std::uint64_t k = first_resident_ + blocks_.size(); k <= b; ++k) {
          blocks_.push_back(materialize_block(k, ramp_density_));
        }
      }
      // f runs under the lock on the stored block, and its result is returned by value.
      return f(blocks_[b - first_resident_]);
    }
  }
  // Behind the store: rebuilt transiently, the store unchanged.
  const StoredBlock transient = materialize_block(b, ramp_density_);
  return f(transient);
}

std::optional<RouteEdge> NetworkGraph::edge_by_id(std::uint64_t k, std::uint8_t kind) const {
  return with_block(k, [kind](const StoredBlock& b) -> std::optional<RouteEdge> {
    for (const RouteEdge& e : b.edges) {
      if (e.kind == kind) return e;
    }
    return std::nullopt;
  });
}

BlockJunction NetworkGraph::junction(std::uint64_t k) const {
  return with_block(k, [](const StoredBlock& b) { return b.junction(); });
}

StoredBlock NetworkGraph::block(std::uint64_t k) const {
  return with_block(k, [](const StoredBlock& b) { return b; });
}

RoadPose NetworkGraph::spine_point(double s) const {
  const double d = spine_query_distance(s);
  // Segment index from the distance, clamped to the last segment of MAX_BLOCK so the block lookup
  // stays in range.
  std::uint64_t n = saturating_u64(d / SEGMENT_LENGTH);
  constexpr std::uint64_t last_segment = BLOCK_SEGMENTS * MAX_BLOCK + (BLOCK_SEGMENTS - 1);
  if (n > last_segment) n = last_segment;
  const std::uint64_t j = n % BLOCK_SEGMENTS;
  const EdgePiece piece = with_block(n / BLOCK_SEGMENTS, [j](const StoredBlock& b) {
    if (b.edges.empty()) skorv3d_contract::fatal("a MAIN edge resolves at every block");
    return b.edges.front().pieces[j];
  });
  // Advances along the segment's arc from its start pose by the distance into the segment.
  return arc_step(RoadPose{piece.x, piece.y, piece.heading}, piece.curvature,
                  d - spine_start_of_segment(n));
}

RouteEdge NetworkGraph::closing_branch(std::uint64_t k, double target_x, double target_y) const {
  // Copy the edges and let go of the lock: each junction query takes it again.
  const std::vector<RouteEdge> edges = with_block(k, [](const StoredBlock& b) { return b.edges; });
  if (edges.empty()) skorv3d_contract::fatal("every block yields at least the MAIN branch");
  std::size_t best = 0;
  double best_cost = 0.0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const BlockJunction end = junction(edges[i].to);
    const double cost = edges[i].length + plane_distance(end.x, end.y, target_x, target_y);
    // Strict < keeps the earliest edge on a tie, which is MAIN. Example: MAIN 450 long ending 500
    // from the target costs 950; a secret edge 800 long ending 120 away costs 920 and wins.
    if (i == 0 || cost < best_cost) {
      best = i;
      best_cost = cost;
    }
  }
  return edges[best];
}

std::pair<std::uint64_t, std::size_t> NetworkGraph::resident() const {
  // A snapshot taken under the lock; it can be stale as soon as the lock is released.
  Held held = lock();
  return {first_resident_, blocks_.size()};
}

}  // namespace skorv_racer_sim::road
