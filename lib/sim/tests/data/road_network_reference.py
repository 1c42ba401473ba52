#!/usr/bin/env python3
"""Independent reference for the road network, window and scatter numbers.

Builds on road_reference.py (same folder) and prints the values the window and
network tests pin. Run: python3 road_network_reference.py
"""
import math

from road_reference import arc, curvature, hash_stream, lcg_next, lcg_unit

SPINE = []  # start pose of every segment, filled on demand


def segment(i):
    while len(SPINE) <= i:
        if not SPINE:
            SPINE.append((0.0, 0.0, 0.0))
        else:
            j = len(SPINE) - 1
            x, y, h = SPINE[j]
            SPINE.append(arc(x, y, h, curvature(j), 75.0))
    x, y, h = SPINE[i]
    return i * 75.0, curvature(i), h, x, y


def spine_point(s):
    d = s if s > 0 else 0.0
    n = int(d / 75.0)
    a, k, h, x, y = segment(n)
    return arc(x, y, h, k, d - a)


def offset(p, o):
    x, y, h = p
    return x - o * math.sin(h), y + o * math.cos(h)


def wrap(a):
    w = math.fmod(a + math.pi, 2 * math.pi)
    if w < 0:
        w += 2 * math.pi
    w -= math.pi
    return math.pi if w == -math.pi else w


def obstacle(key, s, lat, half):
    cx, cz = offset(spine_point(s), lat)
    return (key, s, lat, half, cx - half, cz - half, cx + half, cz + half)


def segment_obstacles(i):
    a = i * 75.0
    x = hash_stream(i, 0xB57AC1E)
    out = []
    for _ in range(128):
        if len(out) >= 8:
            break
        x1 = x
        x2 = lcg_next(x1)
        x3 = lcg_next(x2)
        x = lcg_next(x3)
        lat = (2.0 * lcg_unit(x2) - 1.0) * 40.0
        half = 0.4 + lcg_unit(x3) * (1.2 - 0.4)
        if abs(lat) - half <= 11.0 + 3.5 + 0.8:
            continue
        s = a + 75.0 * lcg_unit(x1)
        out.append(obstacle(i, s, lat, half))
    return out


def dressing(i):
    a = i * 75.0
    xs = [hash_stream(i, 0xFA2D2E5)]
    for _ in range(7):
        xs.append(lcg_next(xs[-1]))
    out = []
    for j in (0, 4):
        s = a + 75.0 * lcg_unit(xs[j])
        side = -1.0 if xs[j + 1] & 0x1000000 else 1.0
        dist = 70.0 + 190.0 * lcg_unit(xs[j + 2])
        half = 6.0 + 10.0 * lcg_unit(xs[j + 3])
        out.append(obstacle(i, s, side * dist, half))
    return out


def leg(fx, fy, h, tx, ty):
    c = math.sqrt((tx - fx) * (tx - fx) + (ty - fy) * (ty - fy))
    if c < 1e-9:
        return None
    phi = wrap(math.atan2(ty - fy, tx - fx) - h)
    if abs(phi) >= math.pi / 2:
        return None
    if abs(phi) < 1e-9:
        return 0.0, c, h
    k = 2.0 * math.sin(phi) / c
    return k, 2.0 * phi / k, h + 2.0 * phi


def secret(k):
    if k == 0 or k % 3:
        return None
    if not lcg_unit(hash_stream(k, 0xF0A11E7)) < 0.85:
        return None
    _, _, a1, x1, y1 = segment(6 * k)
    _, _, a2, x2, y2 = segment(6 * k + 12)
    t1x, t1y, t2x, t2y = math.cos(a1), math.sin(a1), math.cos(a2), math.sin(a2)
    dx, dy = x2 - x1, y2 - y1
    dd = dx * dx + dy * dy
    if dd < 1e-12:
        return None
    w = 2.0 * (1.0 - (t1x * t2x + t1y * t2y))
    if w > 1e-9:
        u = dx * (t1x + t2x) + dy * (t1y + t2y)
        alpha = (math.sqrt(u * u + dd * w) - u) / w
    else:
        u = t1x * dx + t1y * dy
        if abs(u) < 1e-9:
            return None
        alpha = dd / (4.0 * u)
    if not math.isfinite(alpha) or alpha <= 1e-9:
        return None
    mx = (x1 + x2 + alpha * (t1x - t2x)) / 2.0
    my = (y1 + y2 + alpha * (t1y - t2y)) / 2.0
    l1 = leg(x1, y1, a1, mx, my)
    if l1 is None:
        return None
    l2 = leg(mx, my, l1[2], x2, y2)
    if l2 is None:
        return None
    miss = wrap(l2[2] - a2)
    if not (abs(miss) <= 1e-6 and l1[1] > 0 and l2[1] > 0 and abs(l1[0]) <= 1 / 45.0
            and abs(l2[0]) <= 1 / 45.0 and l1[1] + l2[1] < 899.5):
        return None
    jx, jy, jh = arc(x1, y1, a1, l1[0], l1[1])
    pieces = [(0.0, l1[1], l1[0], a1, x1, y1), (l1[1], l2[1], l2[0], jh, jx, jy)]
    return dict(pieces=pieces, frm=k, to=k + 2, half=6.0, length=l1[1] + l2[1], kind=1)


def main_edge(k):
    pieces = []
    for j in range(6):
        _, c, h, x, y = segment(6 * k + j)
        pieces.append((75.0 * j, 75.0, c, h, x, y))
    return dict(pieces=pieces, frm=k, to=k + 1, half=11.0, length=450.0, kind=0)


def point_at(e, d):
    d = max(0.0, min(d, e["length"]))
    p = e["pieces"][0]
    for q in e["pieces"]:
        if q[0] > d:
            break
        p = q
    return arc(p[4], p[5], p[3], p[2], d - p[0])


def ramps(e, density):
    d = min(max(density, 0.0), 1.0)
    if d <= 0:
        return []
    key = (1 << 62) + 2 * e["frm"] + e["kind"]
    s1 = hash_stream(key, 0xAA271F5)
    if lcg_unit(s1) >= d:
        return []
    u2 = lcg_unit(lcg_next(s1))
    t = (u2 * (0.4 - 0.1) + 0.1) * e["length"]
    end = t + 12.0
    if t < 0 or e["length"] - end < 92:
        return []
    th = point_at(e, min(end, e["length"]))[2]
    for p in e["pieces"]:
        if p[0] < end + 92 and p[0] + p[1] > t:
            if p[2] != 0.0 or not abs(wrap(p[3] - th)) <= 1e-6:
                return []
    width = min(max(2 * e["half"] - 2, 2.0), 8.0)
    return [(t, 0.0, width, 0.35, 12.0, e["frm"], e["kind"])]


def billboards(k):
    se = secret(k)
    if se is None:
        return []
    side = 1.0 if se["pieces"][0][2] >= 0 else -1.0
    f = (6 * k) * 75.0
    key = k | (1 << 63)
    st = [hash_stream(key, 0xF0A11E7)]
    for _ in range(8):
        st.append(lcg_next(st[-1]))
    out = []
    for j, b in enumerate((10.0, 26.0, 42.0)):
        ua, ub, uc = (lcg_unit(st[3 * j + i]) for i in range(3))
        s = max(f - (6.0 * ua + b), 0.0)
        h = ub * 0.8 + 1.6
        lat = side * (uc * 2.0 + ((h + 15.3) + 1.0))
        out.append(obstacle(key, s, lat, h))
    return out


def main():
    print("segment 0 obstacles:")
    for o in segment_obstacles(0):
        print("  ", repr(o))
    print("segment 0 dressing:")
    for o in dressing(0):
        print("  ", repr(o))
    counts = [len(segment_obstacles(i)) for i in range(29)]
    print("window 0 obstacle counts:", counts, "total", sum(counts))
    blocks = [k for k in range(60) if secret(k) is not None]
    print("secret blocks < 60:", blocks)
    first = secret(blocks[0])
    print("first secret:", blocks[0], repr(first["length"]), first["half"])
    for p in first["pieces"]:
        print("   piece", repr(p))
    print("MAIN ramps at density 1 among blocks < 60:")
    for k in range(60):
        r = ramps(main_edge(k), 1.0)
        if r:
            print("  ", k, repr(r[0]))
    print("secret ramps at density 1 among blocks < 60:")
    for k in blocks:
        r = ramps(secret(k), 1.0)
        if r:
            print("  ", k, repr(r[0]))
    print(f"billboards of block {blocks[0]}:")
    for o in billboards(blocks[0]):
        print("  ", repr(o))
    print("anchor 0 and 1:", repr(offset(spine_point(37.5), 12.75)), repr(offset(spine_point(37.5), -12.75)),
          repr(spine_point(37.5)[2]))


if __name__ == "__main__":
    main()
