#!/usr/bin/python3 -B
# The figures of scripts/timeline on small hand-made runs with known answers,
# and its answers to files that are missing, empty, malformed or cut short.
#
#   tests/timeline/timeline_test.py
#
# The script runs on Debian's Python, the one with Debian's matplotlib; -B
# leaves no compiled copy of the shared loader (renderer.py) in the sources.
import json
import math
import os
import subprocess
import tempfile
import unittest

import renderer

SCRIPT = renderer.SCRIPT
timeline = renderer.load()

MAIN, EVENTS = 10, 20


def call(name, ts_ms, dur_ms, tid=MAIN, status=0):
    return {"name": name, "cat": "call", "ph": "X", "ts": ts_ms * 1e3, "dur": dur_ms * 1e3, "pid": 1, "tid": tid,
            "args": {"status": status}}


def callback(ts_ms, due_ms, block):
    return {"name": "callback", "cat": "callback", "ph": "X", "ts": ts_ms * 1e3, "dur": 1e3, "pid": 1,
            "tid": EVENTS, "args": {"board": 0, "block": block, "due": due_ms * 1e3}}


def names(program):
    return [{"name": "process_name", "ph": "M", "pid": 1, "tid": MAIN, "args": {"name": program}},
            {"name": "thread_name", "ph": "M", "pid": 1, "tid": MAIN, "args": {"name": "main"}}]


def timeline_text(events, end=",\n"):
    """The timeline as the driver writes it: "[" and one event a line, each
    followed by `end`."""
    return "[\n" + "".join(json.dumps(e) + end for e in events)


def samples(first_ms, count, step_ms=1.0, channel=0):
    return [f"{(first_ms + i * step_ms) / 1e3:.9f},0,{channel},{0.5:.9g},program" for i in range(count)]


def tap_text(rows):
    return "time_s,board,channel,volts,source\n" + "".join(r + "\n" for r in rows)


# Each case: a run's two files and the figures they must give (None: "n/a").
# Blocks of 1 ms samples: 10 at 0 ms and 10 at 20 ms cover 20 of the 30 ms
# from the first block's start to the last one's end, with one 10 ms gap.
# Fetches at 100, 200 and 300 ms on the main thread (20, 40 and 20 ms long)
# and a 10 ms start call: 2 passes in 0.2 s, 90 of the 220 ms from the first
# fetch's start to the last one's end inside calls.
FETCHES = [call("Qlem_OpenDriver", 0, 5), call("Qlem_GetAIBuffer", 100, 20), call("Qlem_StartAI", 150, 10),
           call("Qlem_GetAIBuffer", 200, 40), call("Qlem_GetAIBuffer", 300, 20)]
FIGURE_CASES = [
    ("two blocks with a gap", names("quillet") + FETCHES, samples(0, 10) + samples(20, 10),
     {"coverage": 20 / 30, "gap_mean_ms": 10.0, "gap_worst_ms": 10.0, "passes_per_s": 10.0,
      "waiting_share": 90 / 220, "own_share": 130 / 220, "callbacks_per_s": None, "lateness_median_ms": None}),
    ("gaps of 5 and 15 ms: mean and worst", names("orvane") + FETCHES,
     samples(0, 10) + samples(15, 10) + samples(40, 10),
     {"coverage": 30 / 50, "gap_mean_ms": 10.0, "gap_worst_ms": 15.0}),
    ("one continuous block covers all", names("dravik"), samples(0, 100),
     {"coverage": 1.0, "gap_mean_ms": None, "gap_worst_ms": None, "passes_per_s": None, "waiting_share": None}),
    ("a scan: three channels, each with its gap", names("tessaly"),
     [r for c in range(3) for r in samples(0, 10, channel=c) + samples(20, 10, channel=c)],
     {"coverage": 20 / 30, "gap_mean_ms": 10.0, "gap_worst_ms": 10.0}),
    ("a step up to 1.5 periods stays in its block", names("quillet"), samples(0, 5) + samples(5.5, 5),
     {"coverage": 1.0, "gap_mean_ms": None}),
    ("callbacks late by 1, 3 and 2 ms", names("dravik") + [callback(101, 100, 0), callback(203, 200, 1),
                                                          callback(302, 300, 2)], samples(0, 10),
     {"callbacks_per_s": 2 / 0.201, "lateness_median_ms": 2.0, "lateness_p99_ms": 3.0, "lateness_worst_ms": 3.0,
      "passes_per_s": None}),
    ("no samples: no coverage", names("quillet") + FETCHES, [], {"coverage": None, "gap_mean_ms": None}),
    ("a lone sample has no period", names("quillet"), samples(0, 1), {"coverage": None}),
]

# Each case: the timeline's and the tap's text, the exit status, and a text
# that stderr must hold ("" for none).
GOOD_TIMELINE = timeline_text(names("quillet") + FETCHES)
GOOD_TAP = tap_text(samples(0, 10))
INPUT_CASES = [
    ("a missing timeline", None, GOOD_TAP, 2, "timeline.json: cannot be read"),
    ("an empty timeline", "", GOOD_TAP, 2, "timeline.json:1: the file is empty"),
    ("an empty tap", GOOD_TIMELINE, "", 2, "tap.csv:1: the file is empty"),
    ("a timeline without its \"[\"", GOOD_TIMELINE[2:], GOOD_TAP, 2, "timeline.json:1:"),
    ("a bad JSON line within", GOOD_TIMELINE.replace('"cat": "call"', '"cat" "call"', 1), GOOD_TAP, 2,
     "timeline.json:4: not a JSON event"),
    ("an event without its fields", "[\n" + '{"ph": "X", "cat": "call", "name": "Qlem_StopAI"},\n', GOOD_TAP, 2,
     "timeline.json:2:"),
    ("a line nested deeper than the reader goes", "[\n" + "[" * 100000 + "]" * 100000 + ",\n", GOOD_TAP, 2,
     "timeline.json:2: not a JSON event"),
    ("a JSON line that is not an event", "[\n[1, 2],\n", GOOD_TAP, 2, "timeline.json:2: not an event"),
    ("a tap with another header", GOOD_TIMELINE, "time,board\n", 2, "tap.csv:1: the header is not"),
    ("a tap row with four fields", GOOD_TIMELINE, tap_text(samples(0, 3) + ["0.1,0,0,1.0"] + samples(5, 3)), 2,
     "tap.csv:5: 4 fields, not 5"),
    ("a tap row with a word for a number", GOOD_TIMELINE, tap_text(["0.1,0,zero,1.0,program"] + samples(5, 3)), 2,
     "tap.csv:2: a field that is not a number"),
    ("a tap row of another source", GOOD_TIMELINE, tap_text(["0.1,0,0,1.0,guess"] + samples(5, 3)), 2,
     "tap.csv:2: the source"),
    ("a timeline cut short", GOOD_TIMELINE + '{"name": "Qlem_Get', GOOD_TAP, 0,
     "timeline.json:9: the file ends inside an event (a killed run?); drawn up to the last whole event"),
    ("a tap cut short", GOOD_TIMELINE, GOOD_TAP + "0.0123", 0, "tap.csv:12: the file ends inside an event"),
    ("a clean end with \"]\" after the last comma", GOOD_TIMELINE + "]\n", GOOD_TAP, 0, ""),
    ("a clean end: the last event without its comma, then \"]\"",
     GOOD_TIMELINE[:-2] + "\n]\n", GOOD_TAP, 0, ""),
    ("a clean end: \"]\" right after the last event", GOOD_TIMELINE[:-2] + "]", GOOD_TAP, 0, ""),
]


class TimelineTest(unittest.TestCase):
    def write_run(self, timeline_body, tap_body):
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: [os.remove(os.path.join(folder, f)) for f in os.listdir(folder)] and None)
        for name, body in (("timeline.json", timeline_body), ("tap.csv", tap_body)):
            if body is not None:
                with open(os.path.join(folder, name), "w") as f:
                    f.write(body)
        return folder

    def test_figures(self):
        for case, events, rows, expected in FIGURE_CASES:
            with self.subTest(case):
                run = timeline.read_run([self.write_run(timeline_text(events), tap_text(rows))])
                found = timeline.figures(run)
                for name, value in expected.items():
                    if value is None:
                        self.assertIsNone(found[name], name)
                    else:
                        self.assertIsNotNone(found[name], name)
                        self.assertTrue(math.isclose(found[name], value, rel_tol=1e-6), f"{name}: {found[name]}")

    def test_inputs(self):
        for case, timeline_body, tap_body, status, message in INPUT_CASES:
            with self.subTest(case):
                folder = self.write_run(timeline_body, tap_body)
                done = subprocess.run([SCRIPT, "--figures", folder], capture_output=True, text=True)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                if status == 0:
                    self.assertIn("passes_per_s 10\n", done.stdout)
                    self.assertIn("coverage 1\n", done.stdout)
                else:
                    self.assertTrue(done.stderr.startswith("timeline: "), done.stderr)

    def test_figures_name_every_figure_once(self):
        folder = self.write_run(timeline_text(names("dravik")), tap_text(samples(0, 10)))
        done = subprocess.run([SCRIPT, "--figures", folder], capture_output=True, text=True)
        lines = done.stdout.splitlines()
        self.assertEqual([line.split()[0] for line in lines], list(timeline.FIGURE_LABELS))
        self.assertIn("callbacks_per_s n/a", lines)
        self.assertIn("no signal rows", done.stderr)

    def test_cut_and_picture(self):
        # Two runs drawn as rows, each cut to its stretch after its first sample.
        first = self.write_run(GOOD_TIMELINE, tap_text(samples(0, 10) + samples(20, 10) + samples(40, 10)))
        second = self.write_run(timeline_text(names("dravik")), tap_text(samples(500, 40)))
        picture = os.path.join(first, "rows.png")
        done = subprocess.run([SCRIPT, "--rows", first, second, "--from", "0", "--to", "0.0295",
                               "--figures", "-o", picture], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"quillet coverage {20 / 30:.4g}\n", done.stdout)
        self.assertIn("dravik coverage 1\n", done.stdout)
        with open(picture, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        single = os.path.join(first, "one.png")
        done = subprocess.run([SCRIPT, first, "-o", single], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.getsize(single) > 0)


if __name__ == "__main__":
    unittest.main()
