#!/usr/bin/env python3
"""Prints the medians of an orvilen-bench JSON run and the ratios the frame is held to.

Usage: report.py FRAMES.json [MEMORY.json] [DISPLAY.json]
"""
import json
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    result, errors = {}, {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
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


def main():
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

    print("\nRatios:")
    print(f"  {'':<44} {'value':>10} {'target':>10}")
    checks = [
        ("Frame/default / Floor/default", ratio("Frame/default", "Floor/default"), "<= 1.5", lambda v: v <= 1.5),
        ("Frame/large / Floor/large", ratio("Frame/large", "Floor/large"), "<= 1.5", lambda v: v <= 1.5),
        ("QPainterFrame/default / Frame/default", ratio("QPainterFrame/default", "Frame/default"), ">= 2", lambda v: v >= 2),
        ("QPainterFrame/large / Frame/large", ratio("QPainterFrame/large", "Frame/large"), ">= 4", lambda v: v >= 4),
        ("Frame/growth / Frame/default", ratio("Frame/growth", "Frame/default"), "<= 3", lambda v: v <= 3),
        ("GuidingAppend / Frame/default", ratio("GuidingAppend", "Frame/default"), "<= 0.01", lambda v: v <= 0.01),
    ]
    for label, value, target, test in checks:
        if value is None:
            row(label, "n/a", target, None)
        else:
            row(label, f"{value:.2f}", target, test(value))

    for path in sys.argv[2:]:
        with open(path) as f:
            extra = json.load(f)
        if "vmhwm_first_kb" in extra:
            grown = (extra["vmhwm_last_kb"] - extra["vmhwm_first_kb"]) / 1024.0
            print(f"\nPeak memory ({extra.get('what', 'core')}, {extra['frames']} frames, "
                  f"{extra['held_frames']} of them holding a star):")
            print(f"  after the first frame {extra['vmhwm_first_kb'] / 1024.0:.1f} MB, "
                  f"after the run {extra['vmhwm_last_kb'] / 1024.0:.1f} MB")
            row("growth of the peak (MB)", f"{grown:.2f}", "<= 10", grown <= 10)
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
        for rate in extra.get("delivered", []):
            value = rate["delivered_fps"] / rate["requested_fps"]
            need = 0.6 if rate["requested_fps"] >= 1000 else 0.95
            row(f"delivered / requested at {rate['requested_fps']} fps "
                f"({rate['delivered_fps']:.1f})", f"{value:.2f}", f">= {need}", value >= need)


if __name__ == "__main__":
    main()
