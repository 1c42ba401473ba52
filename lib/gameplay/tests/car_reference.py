"""Reference car model in float64, written step by step from the car rules in
their order of operations, independently of car.cpp. Running it prints the
whole-run table pinned in car_test.cpp (kRuns)."""
import copy
import math

TAU = 2.0 * math.pi

T = dict(
    shift_up_fractions=[0.26, 0.42, 0.6, 0.8], accel=18.8, over_top_decay=0.9,
    over_top_drag=0.028, nitro_accel_factor=1.75, nitro_top_speed=100.0,
    brake_decel=40.0, nitro_seconds=2.5, coast_drag=1.6, slide_grip=1.5,
    gravity=30.0, grip=12.0, drift_push=22.0, drift_min_speed=20.0,
    drift_speed_decay=0.35, drift_steer_factor=1.45, landing_loss=0.35,
    reverse_max_speed=15.0, top_speed=60.0, steer_rate=1.6,
    gear_accel=[1.3, 1.05, 0.85, 0.68, 0.55], downshift_margin=2.0,
    kick_decay=6.0, kick_per_upshift=0.055, shift_time=0.15, nitro_charges=3)


def car(**kw):
    c = dict(x=0.0, y=0.0, z=0.0, heading=0.0, speed=0.0, lateral=0.0, vy=0.0,
             nitro_time=0.0, shift_timer=0.0, gear_kick=0.0, nitro_charges=3,
             gear=1, grounded=True)
    c.update(kw)
    return c


def fmax(a, b):
    if a != a: return b
    if b != b: return a
    return a if a > b else b


def fmin(a, b):
    if a != a: return b
    if b != b: return a
    return a if a < b else b


def decay(x, dt, r):
    return x * fmax(1.0 - dt * r, 0.0)


def snap(x):
    return 0.0 if abs(x) < 0.001 else x


def step(c, t, inp, ground_y, dt):
    throttle, brake, left, right, nitro, handbrake = [bool(inp.get(k)) for k in
        ("throttle", "brake", "left", "right", "nitro", "handbrake")]
    steer = (1 if left else 0) - (1 if right else 0)
    if (not (throttle or brake or left or right or nitro or handbrake) and c["speed"] == 0
            and c["lateral"] == 0 and c["nitro_charges"] == t["nitro_charges"]
            and c["nitro_time"] == 0 and c["gear"] == 1 and c["shift_timer"] == 0
            and c["gear_kick"] == 0 and c["y"] == ground_y and c["grounded"] and c["vy"] == 0):
        return
    if nitro and c["nitro_charges"] > 0:
        c["nitro_charges"] -= 1
        c["nitro_time"] += t["nitro_seconds"]
    if not c["grounded"]:
        c["nitro_time"] = fmax(c["nitro_time"] - dt, 0.0)
        c["gear_kick"] = snap(decay(c["gear_kick"], dt, t["kick_decay"]))
        s, co = math.sin(c["heading"]), math.cos(c["heading"])
        c["x"] += dt * (s * c["speed"] + co * c["lateral"])
        c["z"] += dt * (co * c["speed"] - s * c["lateral"])
        c["vy"] -= dt * t["gravity"]
        c["y"] += dt * c["vy"]
        if c["y"] > ground_y:
            return
        c["y"] = ground_y
        c["vy"] = 0.0
        c["grounded"] = True
        v, l = c["speed"], c["lateral"]
        if v * v + l * l > 0:
            f = fmin(abs(l) / math.sqrt(v * v + l * l) * t["landing_loss"], 0.5)
            c["speed"] = v - v * f
        return
    n = c["nitro_time"]
    sp = c["speed"]
    rev = t["reverse_max_speed"]
    if throttle and not brake and n > 0:
        sp = fmax(sp + dt * t["accel"] * t["nitro_accel_factor"], -rev)
        sp = fmin(sp, t["nitro_top_speed"])
    else:
        if throttle and not brake:
            g = min(max(c["gear"], 1), 5)
            factor = 0.0 if c["shift_timer"] > 0 else t["gear_accel"][g - 1]
            sp = fmax(fmin(sp + dt * factor * t["accel"], fmax(sp, t["top_speed"])), -rev)
        elif brake and not throttle:
            if sp > 0:
                sp = fmax(sp - dt * t["brake_decel"], 0.0)
            else:
                sp = sp - dt * t["accel"]
            sp = fmax(sp, -rev)
        else:
            sp = snap(decay(sp, dt, t["coast_drag"]))
            sp = fmax(sp, -rev)
        if n > 0:
            sp = fmin(sp, t["nitro_top_speed"])
        elif sp > t["top_speed"]:
            e = sp - t["top_speed"]
            e2 = e * fmax(1.0 - dt * t["over_top_decay"], 0.0) - dt * (e * e) * t["over_top_drag"]
            sp = t["top_speed"] + e2 if e2 >= 0.001 else t["top_speed"]
    c["speed"] = sp
    c["shift_timer"] = fmax(c["shift_timer"] - dt, 0.0)
    v = abs(sp)
    TS = t["top_speed"]
    f = t["shift_up_fractions"]
    target = 1 if v < TS * f[0] else 2
    if v >= TS * f[1]: target = 3
    if v >= TS * f[2]: target = 4
    if v >= TS * f[3]: target = 5
    if target > c["gear"]:
        c["gear"] = target
        c["shift_timer"] = t["shift_time"]
        c["gear_kick"] += t["kick_per_upshift"]
    elif target < c["gear"]:
        k = min(c["gear"], 5)
        if v < TS * f[k - 2] - t["downshift_margin"]:
            c["gear"] = target
            c["shift_timer"] = 0.0
    c["gear_kick"] = snap(decay(c["gear_kick"], dt, t["kick_decay"]))
    drifting = handbrake and abs(c["speed"]) >= t["drift_min_speed"]
    sliding = steer != 0 and (n > 0 or drifting)
    yaw = min(max(c["speed"] / TS, -1.0), 1.0) * t["steer_rate"] * steer
    if steer != 0 and drifting:
        yaw = yaw * t["drift_steer_factor"]
    if yaw != 0:
        h0 = c["heading"]
        h1 = math.fmod(h0 + dt * yaw, TAU)
        if h1 < 0: h1 += TAU
        if h1 > math.pi: h1 -= TAU
        if sliding:
            s0, c0 = math.sin(h0), math.cos(h0)
            s1, c1 = math.sin(h1), math.cos(h1)
            vx = s0 * c["speed"] + c0 * c["lateral"]
            vz = c0 * c["speed"] - s0 * c["lateral"]
            c["speed"] = s1 * vx + c1 * vz
            c["lateral"] = c1 * vx - s1 * vz
            if drifting:
                c["lateral"] -= dt * t["drift_push"] * steer
                c["speed"] = decay(c["speed"], dt, t["drift_speed_decay"])
        c["heading"] = h1
    c["lateral"] = snap(decay(c["lateral"], dt, t["slide_grip"] if sliding else t["grip"]))
    c["nitro_time"] = fmax(n - dt, 0.0)
    if c["speed"] != 0 or c["lateral"] != 0:
        s, co = math.sin(c["heading"]), math.cos(c["heading"])
        c["x"] += dt * (c["speed"] * s + c["lateral"] * co)
        c["z"] += dt * (c["speed"] * co - c["lateral"] * s)
    c["y"] = ground_y
    c["grounded"] = True


def main():
    DT = 1.0 / 60.0
    FIELDS = ["x", "y", "z", "heading", "speed", "lateral", "vy", "nitro_time", "shift_timer",
              "gear_kick", "nitro_charges", "gear", "grounded"]

    def fmt(v):
        if isinstance(v, bool): return "true" if v else "false"
        if isinstance(v, int): return str(v)
        r = repr(v)
        if "e" not in r and "." not in r and "inf" not in r: r += ".0"
        return r

    def cstate(c):
        return "{" + ", ".join(fmt(c[f]) for f in FIELDS) + "}"

    def run(name, start, inputs, steps, pick, dt=DT):
        c = copy.deepcopy(start)
        trace = [copy.deepcopy(c)]
        for i in range(1, steps + 1):
            step(c, T, inputs(i), 0.0, dt)
            trace.append(copy.deepcopy(c))
        idx = sorted(set(pick(trace)))
        return name, start, steps, [(i, trace[i]) for i in idx], trace

    def changes(trace, key):
        return [i for i in range(1, len(trace)) if trace[i][key] != trace[i-1][key]]

    out = []
    def emit(sc, inputs_name, comment):
        name, start, steps, picks, trace = sc
        out.append(f"    // {comment}")
        out.append(f"    {{\"{name}\", {cstate(start)}, {inputs_name}, {steps},")
        out.append("     {" + ",\n      ".join(f"{{{i}, {cstate(s)}}}" for i, s in picks) + "}},")
        return trace

    TH = dict(throttle=1)
    # 1. Throttle from rest through all five gears.
    sc = run("throttle from rest", car(), lambda i: TH, 600,
             lambda tr: [1, 2] + changes(tr, "gear") + [g + 1 for g in changes(tr, "gear")]
             + [i for i in range(1, len(tr)) if tr[i]["shift_timer"] == 0 and tr[i-1]["shift_timer"] > 0]
             + [i for i in range(1, len(tr)) if tr[i]["speed"] == 60.0 and tr[i-1]["speed"] != 60.0] + [600])
    tr = emit(sc, "throttle", "Holding the throttle from rest.")

    # 2. Brake from 30 in gear 3 into reverse.
    sc = run("brake into reverse", car(speed=30.0, gear=3), lambda i: dict(brake=1), 150,
             lambda tr: [1] + changes(tr, "gear")
             + [i for i in range(1, len(tr)) if tr[i]["speed"] == 0.0]
             + [i + 1 for i in range(1, len(tr)) if tr[i]["speed"] == 0.0]
             + [i for i in range(1, len(tr)) if tr[i]["speed"] == -15.0 and tr[i-1]["speed"] != -15.0] + [150])
    tr = emit(sc, "brake", "Braking from speed 30 in third gear, on into reverse.")

    # 3. Nitro: three taps and a fourth with no charge left, throttle held.
    def nitro_in(i): return dict(throttle=1, nitro=1 if i <= 4 else 0)
    sc = run("nitro taps", car(), nitro_in, 1300,
             lambda tr: [1, 2, 3, 4, 5] + changes(tr, "gear")
             + [i for i in range(1, len(tr)) if tr[i]["speed"] == 100.0 and tr[i-1]["speed"] != 100.0]
             + [i for i in range(1, len(tr)) if tr[i]["nitro_time"] == 0 and tr[i-1]["nitro_time"] > 0]
             + [i + 1 for i in range(1, len(tr)) if tr[i]["nitro_time"] == 0 and tr[i-1]["nitro_time"] > 0]
             + [i for i in range(1, len(tr)) if tr[i]["speed"] == 60.0 and tr[i-1]["speed"] != 60.0] + [1300])
    tr = emit(sc, "nitro_taps", "Three nitro taps in a row and one more with no charge left, throttle held.")

    # 4. Coasting from speed 40 in fourth gear.
    coast_pick = lambda tr: [1] + changes(tr, "gear") + [i for i in range(1, len(tr)) if tr[i]["speed"] == 0.0 and tr[i-1]["speed"] != 0.0] + [400]
    sc = run("coasting", car(speed=40.0, gear=4), lambda i: {}, 400, coast_pick)
    tr = emit(sc, "no_pedal", "Coasting from speed 40 in fourth gear with no pedal.")
    sc2 = run("both pedals coast", car(speed=40.0, gear=4), lambda i: dict(throttle=1, brake=1), 400, coast_pick)
    assert [s for _, s in sc2[3]] == [s for _, s in sc[3]]
    emit(sc2, "both_pedals", "Both pedals at once coast exactly like no pedal.")

    # 5. Drift: left with handbrake from speed 40, no throttle, until below drift speed.
    sc = run("drift left", car(speed=40.0, gear=4, heading=math.pi / 2), lambda i: dict(left=1, handbrake=1), 240,
             lambda tr: [1, 2] + changes(tr, "gear") + [i for i in range(1, len(tr)) if abs(tr[i-1]["speed"]) >= 20 and abs(tr[i]["speed"]) < 20]
             + [i + 1 for i in range(1, len(tr)) if abs(tr[i-1]["speed"]) >= 20 and abs(tr[i]["speed"]) < 20] + [240])
    tr = emit(sc, "drift_left", "Drifting left (handbrake) from speed 40 until the speed falls below the drift speed.")

    # 6. Steering right under nitro is a slide without push.
    sc = run("nitro slide right", car(speed=50.0, gear=4, nitro_time=1.0, nitro_charges=2, heading=-0.4),
             lambda i: dict(throttle=1, right=1), 90,
             lambda tr: [1, 2] + [i for i in range(1, len(tr)) if tr[i]["nitro_time"] == 0 and tr[i-1]["nitro_time"] > 0] + [90])
    emit(sc, "nitro_right", "Steering right with the throttle while nitro burns: a slide with no drift push.")

    # 7. Ordinary steering left across the heading seam at pi.
    sc = run("steer across pi", car(speed=30.0, gear=3, heading=3.1), lambda i: dict(throttle=1, left=1), 60,
             lambda tr: [1] + [i for i in range(1, len(tr)) if tr[i]["heading"] < 0 and tr[i-1]["heading"] > 0] + [60])
    tr = emit(sc, "throttle_left", "Ordinary steering left with the throttle, across the heading seam at pi.")

    # 8. Reversing turns the other way.
    sc = run("reverse left", car(speed=-10.0), lambda i: dict(brake=1, left=1), 60, lambda tr: [1, 30, 60])
    emit(sc, "brake_left", "Reversing with left held turns the heading the other way.")

    # 9. A jump: flight, a nitro tap in the air, a crooked landing.
    def air_in(i): return dict(nitro=1) if i == 2 else {}
    sc = run("crooked jump", car(speed=30.0, lateral=8.0, heading=0.3, y=0.5, vy=6.0, grounded=False, gear=3, gear_kick=0.05),
             air_in, 40, lambda tr: [1, 2] + changes(tr, "grounded") + [i + 1 for i in changes(tr, "grounded")] + [40])
    tr = emit(sc, "air_nitro", "A crooked jump: flight, a nitro tap in the air, then the landing loss.")
    sc = run("straight jump", car(speed=30.0, y=0.0, vy=9.0, grounded=False, gear=3),
             lambda i: dict(throttle=1, left=1), 40, lambda tr: [1] + changes(tr, "grounded") + [i + 1 for i in changes(tr, "grounded")])
    tr = emit(sc, "throttle_left", "A straight jump ignores throttle and steering in the air and lands with no loss.")

    # 10. Gear 0 counts as gear 1.
    sc = run("gear zero", car(gear=0), lambda i: TH, 2, lambda tr: [1, 2])
    emit(sc, "throttle", "A gear of 0 accelerates like gear 1, then shifts up to 1.")

    print("\n".join(out))


if __name__ == "__main__":
    main()
