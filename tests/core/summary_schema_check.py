#!/usr/bin/env python3
"""orvilen-run's JSON summary against its schema (docs/summary.schema.json), for real runs of
each kind: a guided run, nothing guided, a capture that finds nothing, a failed Start, an
interrupted run, and a replay.  The schema is strict (every key required, none more), so a key
added to the summary and not to the schema fails here."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed: the summary's schema is not checked")
    sys.exit(77)

runner, schema_path = sys.argv[1], sys.argv[2]
with open(schema_path) as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failures = 0


def check(name, text):
    global failures
    summary = json.loads(text)
    errors = sorted(validator.iter_errors(summary), key=lambda e: list(e.path))
    for e in errors:
        print(f"{name}: {list(e.path)}: {e.message}")
    failures += len(errors)
    return summary


def run(name, args, expect):
    p = subprocess.run([runner, "--format", "json", *args], capture_output=True, text=True)
    if p.returncode != expect:
        print(f"{name}: exit {p.returncode}, not {expect}: {p.stderr}")
        sys.exit(1)
    return check(name, p.stdout)


with tempfile.TemporaryDirectory() as work:
    session = os.path.join(work, "s.jsonl")
    guided = run("guided", ["--frames", "300", "--capture-at", "3", "--save-session", session], 0)
    assert guided["rms_total"] is not None and guided["frames_guided"] == 297, guided
    nothing = run("nothing guided", ["--frames", "10"], 0)
    assert nothing["rms_total"] is None and nothing["covers"]["first_frame"] is None, nothing
    missed = run("found nothing", ["--frames", "10", "--capture-at", "3", "--hold", "99999", "5"], 0)
    assert missed["captures_found_nothing"] == 1, missed
    failed = run("failed Start", ["--rate", "0"], 1)
    assert failed["errors"] and not failed["starts"][0]["ran"], failed
    replayed = run("replay", [session], 0)
    assert replayed["frames_guided"] == 297, replayed
    p = subprocess.Popen([runner, "--format", "json", "--frames", "1000000000", "--quiet"],
                         stdout=subprocess.PIPE, text=True)
    time.sleep(0.5)
    p.send_signal(signal.SIGTERM)
    out, _ = p.communicate()
    if p.returncode != 143:
        print(f"interrupted: exit {p.returncode}")
        sys.exit(1)
    assert check("interrupted", out)["interrupted"] is True

# The validator itself: a summary that lacks a key or says 0 for nothing guided's null is out.
broken = dict(guided)
del broken["covers"]
assert not validator.is_valid(broken)
assert not validator.is_valid({**nothing, "rms_total": "0"})
sys.exit(1 if failures else 0)
