#!/usr/bin/python3 -B
# Checks a recorded run (scripts/record-run) against what the simulated
# driver promises of its timeline and tap:
#   - the timeline is strict JSON, as Python's json, jq and node's
#     JSON.parse read it (the run ended, so its array is closed);
#   - every call of the text trace is one call event of the timeline, and
#     each thread's calls are in the trace's order;
#   - the last "samples delivered" count is the number of the tap's samples;
#   - per (board, channel), the tap's sample times only grow;
#   - continuous (dravik): every sample follows the one before by one sample
#     period, across the blocks too, so nothing is lost between them;
#   - a dialog program: its coverage is below 1 (its passes leave gaps).
# The trace, the tap and the figures are read by the renderer's own reader.
#
#   check_run.py FOLDER continuous|dialog
import collections
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from runview import figures, records  # noqa: E402

folder, kind = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


timeline = os.path.join(folder, "timeline.json")
with open(timeline, encoding="utf-8") as f:
    text = f.read()
try:
    events = json.loads(text)
except ValueError as e:
    sys.exit(f"FAIL: {timeline} is not strict JSON: {e}; it ends with {text[-80:]!r}")
# The same file through the other strict readers people script with, each
# asked for the number of events.
for tool in (["jq", "length", timeline],
             ["node", "-e", "console.log(JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8')).length)",
              timeline]):
    if shutil.which(tool[0]) is None:
        failures.append(f"{tool[0]} is not installed (scripts/setup installs it)")
        continue
    said = subprocess.run(tool, capture_output=True, text=True)
    check(said.returncode == 0 and said.stdout.strip() == str(len(events)),
          f"{tool[0]} reads the timeline as {said.stdout.strip()!r} events ({said.stderr.strip()[:200]}), "
          f"not {len(events)}")
run = records.read_run([folder])

traced = [(e.name, e.status) for e in records.read_trace(os.path.join(folder, "trace.txt"))
          if isinstance(e, records.TraceCall)]
in_timeline = [(c.name, c.status) for c in run.calls]
check(collections.Counter(traced) == collections.Counter(in_timeline),
      f"the trace's calls {collections.Counter(traced)} are not the timeline's {collections.Counter(in_timeline)}")


def in_order(sequence, within):
    rest = iter(within)
    return all(item in rest for item in sequence)


for tid in {c.tid for c in run.calls}:
    own = [(c.name, c.status) for c in run.calls if c.tid == tid]
    check(in_order(own, traced), f"thread {tid}'s calls are not in the trace's order: {own}")

delivered = [e["args"]["samples"] for e in events if e.get("ph") == "C" and e.get("name") == "samples delivered"]
samples = {key: series.times for key, series in run.samples.items()}
count = sum(map(len, samples.values()))
check(bool(samples), "the tap holds no samples")
check(delivered and delivered[-1] == count, f"{delivered[-1:]} samples delivered, {count} in the tap")
for key, times in samples.items():
    check(all(a < b for a, b in zip(times, times[1:])), f"board {key[0]} channel {key[1]}: a time that does not grow")

coverage = figures.figures(run)["coverage"]
if kind == "continuous":
    for key, times in samples.items():
        period = run.channels[key].period
        steps = [b - a for a, b in zip(times, times[1:])]
        # The tap's times have 9 decimals: a step is the period to within 2 ns.
        check(all(abs(step - period) < 1e-8 for step in steps),
              f"board {key[0]} channel {key[1]}: steps from {min(steps)} to {max(steps)} s, not one period")
else:
    check(coverage is not None and coverage < 1, f"a dialog program's coverage is {coverage}")

for failure in failures:
    print(f"FAIL: {failure}")
if not failures:
    print(f"PASS: {len(run.calls)} calls, {count} samples, coverage {coverage:.4g}")
sys.exit(1 if failures else 0)
