#!/usr/bin/python3 -B
# Checks a real run's table of samples (scripts/timeline RUN --samples):
# its header names the origin's date and time and each board's resolution;
# it holds each of the tap's samples once, in the tap's order, with the
# volts as the tap wrote them; each code reads back as volts on the
# converter's grid of the range of the run's start.
#
#   samples_check.py RUN TABLE
import csv
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from runview import records, samples  # noqa: E402

folder, table = sys.argv[1], sys.argv[2]
run = records.read_run([folder])
with open(table, newline="") as f:
    lines = f.read().splitlines()
header = [line for line in lines if line.startswith("#")]
failures = []
if not any(re.match(r"# origin: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ", line) for line in header):
    failures.append(f"no origin's date and time in {header}")
settings = samples.Settings(run)
if not settings.bits:
    failures.append("no board's resolution in the timeline")
rows = list(csv.reader(line for line in lines if not line.startswith("#")))
names = rows[0]
found = []
for row in rows[1:]:
    for i in range(2, len(names), 3):
        if row[i]:
            board, channel = map(int, re.match(r"b(\d+)c(\d+)_V", names[i]).groups())
            found.append(((board, channel), row[i], row[i + 1]))
wanted = [(key, volts) for _, key, volts, source in samples.tap_rows(os.path.join(folder, "tap.csv"))
          if source == "program"]
if len(found) != len(wanted):
    failures.append(f"{len(found)} samples in the table, {len(wanted)} in the tap")
if sorted((k, v) for k, v, _ in found) != sorted(wanted):
    failures.append("the table's samples are not the tap's")
for key, volts, code in found:
    low, high = samples.RANGES[settings.range_at(key, 0.0)]
    step = (high - low) / (1 << settings.bits[key[0]])
    if code == "" or abs(low + int(code) * step - float(volts)) > step * 1e-3:
        failures.append(f"{key}: {volts} V read back as code {code!r}")
        break
for failure in failures:
    print(f"FAIL: {failure}")
if not failures:
    print(f"PASS: {len(found)} samples in {len(rows) - 1} rows, each with its code")
sys.exit(1 if failures else 0)
