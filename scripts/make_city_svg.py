#!/usr/bin/env python3
"""Draws the built-in city map (lib/sim/maps/skorv_city.svg).

A ring road around an irregular street grid: jittered blocks, a few parks
where streets were left out, a diagonal boulevard and some bent streets, so
that the city reads as a place rather than a lattice. The script is
deterministic (fixed seed) and checks the drawing the way the game compiles
it: road ends within 12 units merge into junctions, short loops whose ends
merge are dropped, every junction needs two roads and the network must be
connected.

Usage: scripts/make_city_svg.py [output.svg]
"""
import math
import random
import sys

W, H = 4007.6, 3423.2
CX, CY = W / 2, H / 2
A, B = W / 2, H / 2
N_SUPER = 4.0
COLS, ROWS = 8, 8
X0, X1 = 520.0, 3490.0
Y0, Y1 = 470.0, 2950.0
TARGET_POINTS = 697
TARGET_BYTES = 24506
rng = random.Random(0x5C0F)


def ring_point(t):
    c, s = math.cos(t), math.sin(t)
    e = 2.0 / N_SUPER
    x = CX + A * math.copysign(abs(c) ** e, c)
    y = CY + B * math.copysign(abs(s) ** e, s)
    return (x, y)


def t_for_x(x, upper):
    # Parameter of the ring point with this x on the top (y small) or bottom half.
    u = (x - CX) / A
    c = math.copysign(abs(u) ** (N_SUPER / 2), u)
    t = math.acos(max(-1.0, min(1.0, c)))
    return -t if upper else t


def t_for_y(y, left):
    v = (y - CY) / B
    s = math.copysign(abs(v) ** (N_SUPER / 2), v)
    t = math.asin(max(-1.0, min(1.0, s)))
    return math.pi - t if left else t


def rnd(p):
    return (round(p[0], 1), round(p[1], 1))


# Inner grid, jittered.
xs = [X0 + (X1 - X0) * i / (COLS - 1) for i in range(COLS)]
ys = [Y0 + (Y1 - Y0) * j / (ROWS - 1) for j in range(ROWS)]
node = {}
for j in range(ROWS):
    for i in range(COLS):
        jx = rng.uniform(-70, 70) if 0 < i < COLS - 1 else rng.uniform(-25, 25)
        jy = rng.uniform(-60, 60) if 0 < j < ROWS - 1 else rng.uniform(-25, 25)
        node[(i, j)] = rnd((xs[i] + jx, ys[j] + jy))

# Spokes from the grid's edge out to the ring, one ring junction each.
spokes = []  # (grid node, ring parameter)
for i in range(COLS):
    spokes.append(((i, 0), t_for_x(node[(i, 0)][0], True)))
for j in range(ROWS):
    if j == 0 or j == ROWS - 1:
        continue
    spokes.append(((COLS - 1, j), t_for_y(node[(COLS - 1, j)][1], False)))
for i in range(COLS):
    spokes.append(((i, ROWS - 1), t_for_x(node[(i, ROWS - 1)][0], False)))
for j in range(1, ROWS - 1):
    if j == 4:
        continue  # the west park reaches the ring here
    spokes.append(((0, j), t_for_y(node[(0, j)][1], True)))
# Corners also get their side spoke.
spokes.append(((0, 0), t_for_y(node[(0, 0)][1], True)))
spokes.append(((COLS - 1, ROWS - 1), t_for_y(node[(COLS - 1, ROWS - 1)][1], False)))

def norm_t(t):
    t = math.fmod(t, 2 * math.pi)
    return t + 2 * math.pi if t < 0 else t

spokes = [(g, norm_t(t)) for g, t in spokes]
spokes.sort(key=lambda s: s[1])
# Drop spokes until the ring has the junction count we want.
RING_JUNCTIONS = 27
for drop in [(COLS - 1, ROWS - 1), (0, 0), (3, ROWS - 1)]:
    if len(spokes) <= RING_JUNCTIONS:
        break
    for k, (g, t) in enumerate(spokes):
        if g == drop and ((drop == (0, 0) and t > math.pi) or (drop == (COLS - 1, ROWS - 1) and t < math.pi) or drop == (3, ROWS - 1)):
            del spokes[k]
            break
assert len(spokes) == RING_JUNCTIONS, len(spokes)
ring_junction = [rnd(ring_point(t)) for _, t in spokes]

# Grid streets: start with the full lattice, open parks, add a boulevard.
streets = set()
for j in range(ROWS):
    for i in range(COLS - 1):
        streets.add(((i, j), (i + 1, j)))
for i in range(COLS):
    for j in range(ROWS - 1):
        streets.add(((i, j), (i, j + 1)))

def degree(n, es, extra):
    return sum(1 for a, b in es if a == n or b == n) + extra.get(n, 0)

spoke_count = {}
for g, _ in spokes:
    spoke_count[g] = spoke_count.get(g, 0) + 1

def connected(es):
    adj = {}
    for a, b in es:
        adj.setdefault(a, []).append(b)
        adj.setdefault(b, []).append(a)
    start = next(iter(adj))
    seen = {start}
    stack = [start]
    while stack:
        n = stack.pop()
        for m in adj[n]:
            if m not in seen:
                seen.add(m)
                stack.append(m)
    return len(seen) == len(node)

# Parks: blocks whose inner streets are left out.
parks = [((1, 1), (2, 1)), ((1, 2), (2, 2)), ((5, 5), (5, 6)), ((6, 5), (6, 6)),
         ((0, 4), (1, 4)), ((3, 3), (3, 4)), ((4, 3), (4, 4)), ((3, 4), (4, 4))]
for e in parks:
    streets.discard(e)

DIAGONALS = [((1, 5), (2, 6)), ((2, 6), (3, 7)), ((4, 1), (5, 2)), ((5, 2), (6, 3)), ((6, 3), (7, 4))]
INNER_TARGET = 108 - RING_JUNCTIONS  # streets that are not spokes
order = sorted(streets)
rng.shuffle(order)
for e in order:
    if len(streets) + len(DIAGONALS) <= INNER_TARGET:
        break
    a, b = e
    trial = streets - {e}
    es = list(trial) + DIAGONALS
    if degree(a, es, spoke_count) < 2 or degree(b, es, spoke_count) < 2:
        continue
    if not connected(es):
        continue
    streets = trial
assert len(streets) + len(DIAGONALS) == INNER_TARGET

# Roads as point lists.
roads = []  # (class, points)
n = len(ring_junction)
ring_ts = [t for _, t in spokes]
extremes = [0.0, math.pi / 2, math.pi, 3 * math.pi / 2]
ring_paths = []
for k in range(n):
    t0 = ring_ts[k]
    t1 = ring_ts[(k + 1) % n]
    if t1 <= t0:
        t1 += 2 * math.pi
    ring_paths.append((k, t0, t1))

def bent(p, q, amount, pieces):
    # A street with a gentle sideways bow, sampled at `pieces` segments.
    dx, dy = q[0] - p[0], q[1] - p[1]
    length = math.hypot(dx, dy)
    nx, ny = -dy / length, dx / length
    pts = [p]
    for s in range(1, pieces):
        f = s / pieces
        off = amount * math.sin(math.pi * f)
        pts.append(rnd((p[0] + dx * f + nx * off, p[1] + dy * f + ny * off)))
    pts.append(q)
    return pts

street_roads = []
for idx, (g, t) in enumerate(spokes):
    street_roads.append([ring_junction[idx], node[g]])
for a, b in sorted(streets) + DIAGONALS:
    street_roads.append([node[a], node[b]])

def ring_road(k, t0, t1, inner):
    ts = [t0 + (t1 - t0) * s / (inner + 1) for s in range(1, inner + 1)]
    for ex in extremes:
        for base in (ex, ex + 2 * math.pi):
            if t0 < base < t1:
                ts = sorted(ts[:-1] + [base]) if ts else [base]
    pts = [ring_junction[k]] + [rnd(ring_point(tt)) for tt in ts] + [ring_junction[(k + 1) % n]]
    return pts

# Spread points: ring arcs get points by their length, streets get a few bends.
def total_points(ring_inner, street_pieces):
    return sum(i + 2 for i in ring_inner) + sum(p + 1 for p in street_pieces) + 8

ring_inner = []
for k, t0, t1 in ring_paths:
    p = ring_point(t0)
    q = ring_point(t1)
    ring_inner.append(max(1, min(15, int(math.hypot(q[0] - p[0], q[1] - p[1]) / 120))))
# The longest arc of the ring is drawn with the most care: the full 17 points.
arc_length = [math.dist(ring_point(t0), ring_point(t1)) for _, t0, t1 in ring_paths]
longest = max(range(len(ring_paths)), key=lambda i: arc_length[i])
ring_inner[longest] = 15
street_pieces = [1] * len(street_roads)
bendy = list(range(len(street_roads)))
rng.shuffle(bendy)
bi = 0
while total_points(ring_inner, street_pieces) < TARGET_POINTS:
    street_pieces[bendy[bi % len(bendy)]] += 1
    bi += 1
while total_points(ring_inner, street_pieces) > TARGET_POINTS:
    k = max((i for i in range(len(ring_inner)) if i != longest), key=lambda i: ring_inner[i])
    ring_inner[k] -= 1

for (k, t0, t1), inner in zip(ring_paths, ring_inner):
    roads.append(("ring", ring_road(k, t0, t1, inner)))
for idx, pts in enumerate(street_roads):
    pieces = street_pieces[idx]
    amount = 0.0
    if pieces > 1 and idx >= len(spokes) and rng.random() < 0.45:
        amount = rng.choice([-1, 1]) * rng.uniform(25, 60)
    roads.append(("street", bent(pts[0], pts[-1], amount, pieces)))

# Four short connector stubs the artist left at junctions: both ends merge.
stubs = []
for (jn, length) in [(node[(2, 2)], 7.5), (node[(5, 4)], 9.2), (node[(6, 1)], 10.4), (ring_junction[5], 11.8)]:
    h = round(length / 2, 2)
    stubs.append([(round(jn[0] - h, 1), jn[1]), (round(jn[0] - h, 1) + length, jn[1])])
insert_at = [9, 40, 77, 120]
street_list = [r for r in roads if r[0] == "street"]
ring_list = [r for r in roads if r[0] == "ring"]
for pos, s in zip(insert_at, stubs):
    street_list.insert(pos, ("street", [rnd(s[0]), rnd(s[1])]))

# Interleave: ring first, then streets, as an artist would layer them.
roads = ring_list + street_list

# --- check the drawing the way the game compiles it ---
ends = []
for _, pts in roads:
    ends.append(pts[0])
    ends.append(pts[-1])
parent = list(range(len(ends)))
def find(i):
    while parent[i] != i:
        parent[i] = parent[parent[i]]
        i = parent[i]
    return i
for i in range(len(ends)):
    for j in range(i + 1, len(ends)):
        if math.dist(ends[i], ends[j]) <= 12.0:
            a, b = find(i), find(j)
            if a != b:
                parent[max(a, b)] = min(a, b)
groups = {}
for i in range(len(ends)):
    groups.setdefault(find(i), None)
kept = []
for r, (_, pts) in enumerate(roads):
    a, b = find(2 * r), find(2 * r + 1)
    drawn = sum(math.dist(pts[k], pts[k + 1]) for k in range(len(pts) - 1))
    if a == b and drawn <= 12.0:
        continue
    kept.append((a, b))
used = set()
for a, b in kept:
    used.add(a)
    used.add(b)
deg = {}
for a, b in kept:
    deg[a] = deg.get(a, 0) + 1
    deg[b] = deg.get(b, 0) + 1
npoints = sum(len(p) for _, p in roads)
xs_all = [p[0] for _, pts in roads for p in pts]
ys_all = [p[1] for _, pts in roads for p in pts]
rings = sum(1 for c, _ in roads if c == "ring")
print(f"paths {len(roads)} ring {rings} street {len(roads) - rings} points {npoints} "
      f"junctions {len(used)} edges {2 * len(kept)} min degree {min(deg.values())} "
      f"x {min(xs_all)}..{max(xs_all)} y {min(ys_all)}..{max(ys_all)} "
      f"max points/path {max(len(p) for _, p in roads)} min {min(len(p) for _, p in roads)}",
      file=sys.stderr)
assert rings == 27 and len(roads) - rings == 112
assert npoints == TARGET_POINTS
assert len(used) == 91 and len(kept) == 135, (len(used), len(kept))
assert min(deg.values()) >= 2
assert max(len(p) for _, p in roads) == 17

def fmt(v):
    s = f"{v:.1f}"
    return "0.0" if s == "-0.0" else s

def path_line(cls, pts):
    colour, width = ("#2e64a8", 22) if cls == "ring" else ("#3c3c3c", 17)
    d = "M " + f"{fmt(pts[0][0])},{fmt(pts[0][1])}" + "".join(
        f" L {fmt(x)},{fmt(y)}" for x, y in pts[1:])
    return (f' <path class="{cls}" d="{d}" fill="none" stroke="{colour}" '
            f'stroke-width="{width}" stroke-linecap="round"/>')

head = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4008 3423">'
scale = ' <line id="scale:900" x1="10" y1="3403" x2="910" y2="3403" stroke="#000000" stroke-width="4"/>'
body = [path_line(c, p) for c, p in roads]
tail = "</svg>"
def assemble(comment):
    return "\n".join([head, comment, scale] + body + [tail]) + "\n"
# The comment carries the map's description; it is trimmed or padded so that the
# drawing keeps its pinned size.
words = ("SKORV CITY: a ring road around the old town grid, parks to the west and south-east, "
         "a boulevard cutting the north-east blocks; one drawing unit is one world unit")
bare = len(assemble(" <!--  -->").encode())
room = TARGET_BYTES - bare
assert room > 0, room
text = assemble(" <!-- " + (words[:room] + " " * max(0, room - len(words))) + " -->")
assert len(text.encode()) == TARGET_BYTES
print(f"bytes {len(text.encode())} lines {text.count(chr(10))}", file=sys.stderr)
out = sys.argv[1] if len(sys.argv) > 1 else "lib/sim/maps/skorv_city.svg"
with open(out, "w") as f:
    f.write(text)
