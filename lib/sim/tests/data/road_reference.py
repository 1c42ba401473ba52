#!/usr/bin/env python3
"""Independent reference for the road generator's numbers.

Re-does the hash, LCG, SplitMix64 and spine arithmetic with Python's unbounded
integers masked to 32/64 bits and its IEEE doubles, and prints the values that
the road tests pin. Run: python3 road_reference.py
"""
import math

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF


def mix32(x):
    x ^= x >> 16
    x = (x * 0x21F0AAAD) & M32
    x ^= x >> 15
    x = (x * 0x735A2D97) & M32
    x ^= x >> 15
    return x


def lcg_next(s):
    return (s * 1664525 + 1013904223) & M32


def lcg_unit(s):
    return (s >> 8) / 16777216.0


def hash_stream(index, seed):
    lo, hi = index & M32, index >> 32
    h = lo ^ seed ^ ((hi * 0x9E3779B9) & M32)
    h = (h + 0x9E3779B9) & M32
    return lcg_next(mix32(h))


def key_hash(k):
    return mix32((((k & M32) ^ (k >> 32)) + 0x9E3779B9) & M32)


def splitmix_stream(state, n):
    out = []
    for _ in range(n):
        state = (state + 0x9E3779B97F4A7C15) & M64
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
        out.append(z ^ (z >> 31))
    return out


def curvature(i):
    s1 = hash_stream(i, 0xF022D5)
    if lcg_unit(s1) < 0.45:
        return 0.0
    return (2.0 * lcg_unit(lcg_next(s1)) - 1.0) * 0.0038


def arc(x, y, h, k, L):
    if abs(k) < 1e-12:
        return x + L * math.cos(h), y + L * math.sin(h), h
    t = h + k * L
    return x + (math.sin(t) - math.sin(h)) / k, y + (math.cos(h) - math.cos(t)) / k, t


def segments(n):
    x = y = h = 0.0
    out = []
    for i in range(n):
        out.append((i, curvature(i), h, x, y))
        x, y, h = arc(x, y, h, curvature(i), 75.0)
    return out


def main():
    for x in (0, 1, 0xDEADBEEF, 0xFFFFFFFF):
        print(f"mix32({x:#x}) = {mix32(x):#010x}")
    for s in (0, 1, 0xFFFFFFFF):
        print(f"lcg_next({s:#x}) = {lcg_next(s):#010x}")
    for idx, seed in ((0, 0xF022D5), (1, 0xF022D5), (7, 0xB57AC1E), (1 << 32, 0xF022D5),
                      ((1 << 62) + 7, 0xAA271F5), (M64, 0xF0A11E7)):
        print(f"hash_stream({idx:#x}, {seed:#x}) = {hash_stream(idx, seed):#010x}")
    for k in (0, 1 << 62, 0x123456789ABCDEF0):
        print(f"key_hash({k:#x}) = {key_hash(k):#010x}")
    for seed in (0, 1, 61474, M64):
        print(f"splitmix({seed:#x}) first three = " + ", ".join(f"{v:#018x}" for v in splitmix_stream(seed, 3)))
    segs = segments(2001)
    for i in list(range(0, 12)) + [100, 1000, 2000]:
        idx, k, h, x, y = segs[i]
        print(f"segment {idx}: curvature {k!r} heading {h!r} x {x!r} y {y!r}")
    for s in (100.0, 180.5, 449.0):
        n = int(s // 75)
        idx, k, h, x, y = segs[n]
        print(f"spine_point({s!r}) = {arc(x, y, h, k, s - n * 75.0)!r}")
    straight = sum(1 for s in segs[:2000] if s[1] == 0.0)
    print(f"straight among first 2000: {straight}")


if __name__ == "__main__":
    main()
