#!/usr/bin/env python3
"""Prints the medians of an orvilen-bench JSON run and the ratios the frame is held to.

Usage: report.py FRAMES.json [--run-build R1.json,R2.json --this-build T1.json,T2.json]
                 [MEMORY.json] [DELIVERED.json] ...
       report.py --compare OLD1.json,OLD2.json NEW1.json,NEW2.json

R*.json hold the frames of the build that `make run` makes, T*.json this build's, measured in
turns with them; each figure is the median of the files' medians.
"""
import json
import statistics
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    result, errors = {}, {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"]).removesuffix("/real_time")
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        if b.get("aggregate_name", "median") != "median":
            continue
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        result[name] = dict(b, real_us=b["real_time"] * scale, cpu_us=b["cpu_time"] * scale)
    return data.get("context", {}), result, errors


def row(label, value, target, ok):
    mark = "" if ok is None else ("ok" if ok else "MISSED")
    print(f"  {label:<44} {value:>10} {target:>10}  {mark}")


def compare(old_list, new_list):
    """Two builds measured in turns: each benchmark's median over the turns' medians, the spread
    of the turns (lowest to highest, against the median) and the ratio new / old."""
    old_runs = [medians(f)[1] for f in old_list.split(",")]
    new_runs = [medians(f)[1] for f in new_list.split(",")]
    names = sorted(set.intersection(*(set(r) for r in old_runs + new_runs)))
    print(f"Old build ({len(old_runs)} turns) against new ({len(new_runs)} turns), real time:")
    print("  (spread: lowest to highest turn; iqr: the middle half of the turns; both against the median)")
    print(f"  {'':<24} {'old us':>9} {'spread':>7} {'iqr':>6} {'new us':>9} {'spread':>7} {'iqr':>6}"
          f" {'new/old':>8}")

    def iqr(values, middle):
        if len(values) < 4:
            return "-"  # too few turns for quartiles
        q = statistics.quantiles(values, n=4)
        return f"{(q[2] - q[0]) / middle:.1%}"

    for name in names:
        old = [r[name]["real_us"] for r in old_runs]
        new = [r[name]["real_us"] for r in new_runs]
        mo, mn = statistics.median(old), statistics.median(new)
        so, sn = (max(old) - min(old)) / mo, (max(new) - min(new)) / mn
        # Within noise when the ratio's distance from 1 is inside the wider of the two spreads.
        verdict = "within noise" if abs(mn / mo - 1) <= max(so, sn) else "outside noise"
        print(f"  {name:<24} {mo:>9.1f} {so:>7.1%} {iqr(old, mo):>6} {mn:>9.1f} {sn:>7.1%}"
              f" {iqr(new, mn):>6} {mn / mo:>8.3f}  {verdict}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--compare":
        return compare(sys.argv[2], sys.argv[3])
    context, m, errors = medians(sys.argv[1])
    print(f"orvilen-bench: {context.get('num_cpus', '?')} cpus, {context.get('date', '')}")
    print("\nMedians (real time):")
    for name, b in m.items():
        extra = ""
        if "fps" in b:
            extra = f"  {b['fps']:.1f} frames/s"
        print(f"  {name:<36} {b['real_us']:>12.1f} us{extra}")
    for name, message in errors.items():
        print(f"  {name:<36} ERROR: {message}")

    def ratio(a, b):
        return m[a]["real_us"] / m[b]["real_us"] if a in m and b in m else None

    # The floor of a size is the fastest of its ways of writing the frame's bytes: at the default
    # size the ways through the cache (FloorMixed: the fastest way for each picture), at the large
    # size the streamed ones too.  FloorStreamed/default is shown, not taken.
    print()
    for kind in ("Floor", "FloorParallel"):
        for size in ("default", "large"):
            prefixes = [f"{kind}/{size}_"] + ([f"FloorMixed/{size}_"] if kind == "Floor" else [])
            ways = {n: b for n, b in m.items() if any(n.startswith(p) for p in prefixes)}
            if ways:
                best = min(ways, key=lambda n: ways[n]["real_us"])
                m[f"{kind}/{size}"] = ways[best]
                print(f"  {kind}/{size} is {best}")

    args = sys.argv[2:]
    def option(flag):
        if flag not in args:
            return None
        i = args.index(flag)
        files = args[i + 1].split(",")
        del args[i:i + 2]
        runs = [medians(f)[1] for f in files]
        names = set.intersection(*(set(r) for r in runs))
        return {n: statistics.median(r[n]["real_us"] for r in runs) for n in names}

    run_build = option("--run-build")
    this_build = option("--this-build")

    # The frame's own thread count: under taskset it is below the machine's cpus.
    cores = int(m.get("Frame/large", {}).get("threads", context.get("num_cpus", 0)))
    print("\nRatios:")
    print(f"  {'':<44} {'value':>10} {'target':>10}")
    checks = [
        ("QPainterFrame/default / Frame/default", ratio("QPainterFrame/default", "Frame/default"), ">= 3", lambda v: v >= 3),
        (f"QPainterFrame/large / Frame/large ({cores} threads)", ratio("QPainterFrame/large", "Frame/large"), ">= 6", lambda v: v >= 6),
        ("QPainterFrameUntuned/default / Frame/default", ratio("QPainterFrameUntuned/default", "Frame/default"), "", None),
        ("QPainterFrameUntuned/large / Frame/large", ratio("QPainterFrameUntuned/large", "Frame/large"), "", None),
        ("Display/default / QPainterFrame/default", ratio("Display/default", "QPainterFrame/default"), "<= 0.5", lambda v: v <= 0.5),
        ("FrameAndDisplay/default / QPainterFrame/default", ratio("FrameAndDisplay/default", "QPainterFrame/default"), "<= 1", lambda v: v <= 1),
        ("FrameAndDisplay/large / QPainterFrame/large", ratio("FrameAndDisplay/large", "QPainterFrame/large"), "", None),
        ("Frame/default / Floor/default (in cache)", ratio("Frame/default", "Floor/default"), "", None),
        ("FrameWhole/default / Floor/default (in cache)", ratio("FrameWhole/default", "Floor/default"), "", None),
        ("FloorStreamed/default / Floor/default", ratio("FloorStreamed/default", "Floor/default"), "", None),
        ("Frame/large / Floor/large", ratio("Frame/large", "Floor/large"), "", None),
        ("FrameWhole/large / Floor/large", ratio("FrameWhole/large", "Floor/large"), "", None),
        ("Frame/large / FloorParallel/large", ratio("Frame/large", "FloorParallel/large"), "<= 1.5", lambda v: v <= 1.5),
        ("Frame/default / FrameWhole/default", ratio("Frame/default", "FrameWhole/default"), "", None),
        ("Frame/large / FrameWhole/large", ratio("Frame/large", "FrameWhole/large"), "", None),
        ("Frame/growth / Frame/default", ratio("Frame/growth", "Frame/default"), "<= 3", lambda v: v <= 3),
        ("GuidingAppend / Frame/default", ratio("GuidingAppend", "Frame/default"), "<= 1 %", lambda v: v <= 0.01),
    ]
    if run_build is not None and this_build is not None:
        for size in ("default", "large"):
            name = f"Frame/{size}"
            if name in run_build and name in this_build:
                checks.append((f"make run build / this build, {name}",
                               run_build[name] / this_build[name], "<= 1.1",
                               lambda v: v <= 1.1))
    for label, value, target, test in checks:
        if value is None:
            row(label, "n/a", target, None)
        else:
            # A small share reads as a percentage.
            shown = f"{value * 100:.3f} %" if value < 0.01 else f"{value:.2f}"
            row(label, shown, target, test(value) if test else None)

    for path in args:
        with open(path) as f:
            extra = json.load(f)
        if "vmhwm_first_kb" in extra and "frames" in extra:
            grown = (extra["vmhwm_last_kb"] - extra["vmhwm_first_kb"]) / 1024.0
            print(f"\nPeak memory ({extra.get('what', 'core')}, {extra['frames']} frames, "
                  f"{extra['held_frames']} of them holding a star):")
            print(f"  after the first frame {extra['vmhwm_first_kb'] / 1024.0:.1f} MB, "
                  f"after the run {extra['vmhwm_last_kb'] / 1024.0:.1f} MB")
            row("growth of the peak (MB)", f"{grown:.2f}", "<= 10", grown <= 10)
        if extra.get("what") == "window load":
            print(f"\nThe window at 50 frames a second asked ({extra['seconds']:.0f} s each):")
            for run in extra["runs"]:
                label = f"{run['scenario']}, {'guiding' if run['guiding'] else 'no star held'}"
                value = run["delivered_fps"] / run["requested_fps"]
                need = 0.9 if run["scenario"] == "large" else 0.95
                row(f"delivered / requested, {label}", f"{value:.2f}", f">= {need}", value >= need)
                if run["guiding"] and run["held_share"] < 0.9:
                    # A star lost and not caught again guides nothing: the CPU says little then.
                    print(f"  (a star was held in only {run['held_share']:.0%} of the checks)")
                if run["scenario"] == "default":
                    row(f"CPU % of a core, {label}", f"{run['cpu_percent']:.1f}", "<= 5",
                        run["cpu_percent"] <= 5)
                else:
                    row(f"CPU % of a core, {label}", f"{run['cpu_percent']:.1f}", "", None)
        if "delivered" in extra:
            print(f"\nFrames a second the window delivers offscreen "
                  f"({extra['seconds']:.0f} s at each rate):")
        if extra.get("what") == "guiding record":
            print(f"\nGuiding record over {extra['guided_frames']} guided frames "
                  f"(cap {extra['cap']}):")
            row("frames kept", f"{extra['kept']}", f"<= {extra['cap']}", extra["kept"] <= extra["cap"])
            row("record's storage at most (MB)", f"{extra['record_bytes_max'] / 2**20:.1f}", "", None)
            grown = (extra["vmhwm_last_kb"] - extra["vmhwm_first_kb"]) / 1024.0
            row("growth of the peak (MB)", f"{grown:.2f}", "", None)
        if extra.get("what") == "guiding graph":
            print(f"\nFrames a second at a requested 1000, guiding, graph open against closed "
                  f"(medians of six rounds of {extra['seconds']:.0f} s each):")
            row(f"open {extra['open_fps']:.1f} / closed {extra['closed_fps']:.1f}",
                f"{extra['open_over_closed']:.3f}", ">= 0.95", extra["open_over_closed"] >= 0.95)
        if extra.get("what") == "runner fast against --draw-all":
            print(f"\norvilen-run's guiding frame, only what guiding reads against --draw-all "
                  f"(medians of {extra['rounds']} rounds of the same seeds in turn):")
            row(f"--draw-all {extra['draw_all_us']:.2f} us / fast {extra['fast_us']:.2f} us",
                f"{extra['ratio_of_medians']:.2f}", ">= 3", extra["ratio_of_medians"] >= 3)
        for rate in extra.get("delivered", []):
            value = rate["delivered_fps"] / rate["requested_fps"]
            need = 0.95
            row(f"delivered / requested at {rate['requested_fps']} fps "
                f"({rate['delivered_fps']:.1f})", f"{value:.2f}", f">= {need}", value >= need)


if __name__ == "__main__":
    main()
