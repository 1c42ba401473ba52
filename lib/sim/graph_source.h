#pragma once
// Where a racer's roads come from, behind one set of queries: the plain
// procedural spine (nothing stored), a shared generated network or a shared
// authored graph compiled from a map drawing. The queries move a cursor along
// the roads, hand out edges and ramps, and sample the road around a cursor:
// a window of 117 stations for the simulation and 125 drawing stations for
// scene building.
//
// On generated roads a cursor on a secret edge is named by the block it
// leaves (edge = from-junction, kind 1); driving past the end of any edge goes
// on along the MAIN edge that starts at its to-junction, and backing past a
// start goes on along the MAIN edge of the previous block. On authored graphs
// a cursor crossing a junction follows the straightest way on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "sim/ramp.h"
#include "sim/road_window.h"
#include "sim/route_edge.h"

namespace skorv_racer_sim::road {

class NetworkGraph;
class AuthoredGraph;

inline constexpr std::size_t WINDOW_STATIONS = 117;
inline constexpr std::size_t DRAW_STATIONS = 125;
inline constexpr double STATION_SPACING = 18.75;
// How far a window reaches back from its cursor (never before spine distance 0
// on generated roads).
inline constexpr double WINDOW_REACH_BACK = 300.0;
// The half width of the spine road before and after a window's edge.
inline constexpr double SPINE_HALF_WIDTH = 11.0;
// Moves along an authored graph give up after this many edge steps in one call.
inline constexpr std::uint64_t AUTHORED_MAX_EDGE_STEPS = 100000;

struct GraphWindow;

// Stations 0, 4, ..., 116, two anchors each (+g first, then -g) with g = the
// station's half width plus half the shoulder.
struct GraphAnchorRule {
  static std::size_t count(const GraphWindow& window);
  SpawnAnchor anchor(const GraphWindow& window, std::size_t n) const;
};
using GraphAnchors = AnchorRange<GraphWindow, GraphAnchorRule>;

// The stations around a cursor on a road graph.
struct GraphWindow {
  std::vector<RouteStation> stations;  // exactly 117, 18.75 apart
  RouteCursor cursor;                  // the cursor the window was built around
  // Distance of station 0 from the start of the cursor's edge (negative when
  // the window begins on earlier road); station i lies at start + 18.75 i.
  double start = 0.0;
  double shoulder = WINDOW_SHOULDER;

  // The window around a cursor on the plain spine.
  static GraphWindow around(const RouteCursor& cursor);

  GraphAnchors cop_spawn_anchors() const { return GraphAnchors(*this); }

  // The index of the station nearest to a ground point (least squared
  // distance, the first on ties); 0 for a window without stations.
  std::size_t nearest_station(double x, double y) const;
  // The road distance of station i, counted like start.
  double station_distance(std::size_t i) const {
    return start + STATION_SPACING * static_cast<double>(i);
  }

  bool operator==(const GraphWindow&) const = default;
};

// The plain-spine form of GraphSource::advance: the cursor moved by a signed
// distance. Backing past the start of block 0 stops at distance 0. A
// non-finite distance leaves the cursor where it is, and one move walks at
// most AUTHORED_MAX_EDGE_STEPS edges (the distance is then clamped onto the
// edge reached), so no distance can keep it busy.
RouteCursor cursor_advance(const RouteCursor& cursor, double delta);

// A racer's road source. Copying a source copies the reference: the graph is
// shared, never duplicated.
class GraphSource {
 public:
  enum class Kind : std::uint8_t { PlainSpine = 0, Network = 1, Authored = 2 };

  // The plain spine.
  GraphSource() = default;
  static GraphSource plain_spine() { return GraphSource(); }
  // A shared generated network; a null graph ends the program.
  static GraphSource of_network(std::shared_ptr<const NetworkGraph> graph);
  // A shared authored graph; a null graph ends the program.
  static GraphSource of_authored(std::shared_ptr<const AuthoredGraph> graph);

  Kind kind() const { return static_cast<Kind>(roads_.index()); }
  bool is_authored() const { return kind() == Kind::Authored; }
  // The shared graph of its kind, or null for the other kinds.
  const std::shared_ptr<const NetworkGraph>& network_graph() const;
  const std::shared_ptr<const AuthoredGraph>& authored_graph() const;

  // The window of 117 stations around a cursor.
  GraphWindow window_around(const RouteCursor& cursor) const;
  // The cursor moved by a signed distance along the roads.
  RouteCursor advance(const RouteCursor& cursor, double delta) const;
  // The edge with that id and kind; on generated roads a missing edge falls
  // back to the MAIN edge of the block, on authored graphs the id is clamped
  // to the last edge and the kind ignored.
  RouteEdge edge(std::uint64_t id, std::uint8_t kind) const;
  // The ramps on that edge, in stored order (none on the plain spine).
  std::vector<RampSpec> ramps(std::uint64_t id, std::uint8_t kind) const;
  // 125 stations for drawing the road around a cursor on generated roads,
  // snapped to an 18.75 grid so that they stay identical from frame to frame;
  // empty on an authored source.
  std::vector<RouteStation> draw_stations_around(const RouteCursor& cursor) const;

  // The spine distance of junction j: 450 j on the spine, the junction's own
  // distance on a network. Meaningless on an authored source (0).
  double junction_spine_distance(std::uint64_t j) const;

  // Same kind and the same roads: two networks with equal ramp densities, two
  // authored graphs with equal contents (junctions, edges, outgoing lists,
  // ramps).
  bool eq(const GraphSource& other) const;
  bool operator==(const GraphSource& other) const { return eq(other); }

 private:
  struct Spine {
    bool operator==(const Spine&) const = default;
  };
  std::variant<Spine, std::shared_ptr<const NetworkGraph>, std::shared_ptr<const AuthoredGraph>>
      roads_;
};

// The edge GraphSource::edge gives, read in place where a drawn graph holds
// it (a car's every step reads its edge) and made only on generated roads.
// It points into itself, so it stays where it was made.
class EdgeView {
 public:
  EdgeView(const GraphSource& source, std::uint64_t id, std::uint8_t kind);
  EdgeView(const EdgeView&) = delete;
  EdgeView& operator=(const EdgeView&) = delete;
  const RouteEdge& operator*() const { return *edge_; }
  const RouteEdge* operator->() const { return edge_; }

 private:
  std::optional<RouteEdge> made_;
  const RouteEdge* edge_ = nullptr;
};

// Whether two authored graphs hold the same roads: junctions, edges with their
// pieces, outgoing lists and ramps (the scatter cache does not count).
bool same_authored_roads(const AuthoredGraph& a, const AuthoredGraph& b);

}  // namespace skorv_racer_sim::road
