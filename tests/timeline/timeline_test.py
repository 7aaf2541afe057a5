#!/usr/bin/python3 -B
# The figures of scripts/timeline on small hand-made runs with known answers,
# the detail's stretch that it picks and the signal panel's window in it, its
# HTML page's content, and its answers to files that are missing, empty,
# malformed or cut short.
#
#   tests/timeline/timeline_test.py
#
# The script runs on Debian's Python, the one with Debian's matplotlib and
# plotly; -B leaves no compiled copy of the package in the sources.
import base64
import collections
import csv
import html
import json
import math
import os
import contextlib
import io
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

# Started by another Python (one first on PATH, without Debian's packages),
# the script starts again on Debian's.
DEBIAN_PYTHON = "/usr/bin/python3"
if os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON) and os.path.exists(DEBIAN_PYTHON):
    os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, "-B"] + sys.argv)

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
SCRIPT = os.path.join(SCRIPTS, "timeline")
sys.path.insert(0, SCRIPTS)
from runview import command, figures, page, records, style  # noqa: E402
from runview import samples as sample_export  # noqa: E402

MAIN, EVENTS = 10, 20


def call(name, ts_ms, dur_ms, tid=MAIN, status=0):
    return {"name": name, "cat": "call", "ph": "X", "ts": ts_ms * 1e3, "dur": dur_ms * 1e3, "pid": 1, "tid": tid,
            "args": {"status": status}}


def callback(ts_ms, due_ms, block):
    return {"name": "callback", "cat": "callback", "ph": "X", "ts": ts_ms * 1e3, "dur": 1e3, "pid": 1,
            "tid": EVENTS, "args": {"board": 0, "block": block, "due": due_ms * 1e3}}


def dropped(ts_ms, records, samples):
    """The driver's event for records dropped, its queue full, from ts_ms on."""
    return {"name": "records dropped", "cat": "problem", "ph": "i", "s": "g", "ts": ts_ms * 1e3, "pid": 1,
            "tid": 30, "args": {"records": records, "samples": samples}}


def counted(ts_ms, total):
    """The driver's running count of the samples delivered (dropped ones left out)."""
    return {"name": "samples delivered", "ph": "C", "ts": ts_ms * 1e3, "pid": 1, "tid": MAIN,
            "args": {"samples": total}}


def fetch(ts_ms, dur_ms, count, tid=MAIN, status=0):
    """A Qlem_GetAIBuffer of `count` samples."""
    event = call("Qlem_GetAIBuffer", ts_ms, dur_ms, tid, status)
    event["args"].update(board=0, count=count, samples="ptr")
    return event


def tap_lost(ts_ms, until_ms):
    """The driver's event for a stretch of the tap that a write lost."""
    return {"name": "write failed", "cat": "problem", "ph": "i", "s": "g", "ts": ts_ms * 1e3, "pid": 1,
            "tid": EVENTS, "args": {"file": "tap", "path": "Z:\\run\\tap.csv", "reason": "Disk full",
                                    "until": until_ms * 1e3, "bytes": 3500}}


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
    return ",".join(records.TAP_HEADER) + "\n" + "".join(r + "\n" for r in rows)


def check_page_of(events, rows):
    """The status of the browser's check (page_check.py) of the page that
    scripts/timeline writes for a hand-made run: its timeline's events and
    its tap's rows."""
    folder = tempfile.mkdtemp()
    try:
        with open(os.path.join(folder, "timeline.json"), "w") as f:
            f.write(timeline_text(events))
        with open(os.path.join(folder, "tap.csv"), "w") as f:
            f.write(tap_text(rows))
        page = os.path.join(folder, "timeline.html")
        drawn = subprocess.run([SCRIPT, folder, "-o", page], capture_output=True, text=True)
        if drawn.returncode != 0:
            print(f"FAIL: no page was written: {drawn.stderr}")
            return 1
        here = os.path.dirname(os.path.abspath(__file__))
        return subprocess.run([os.path.join(here, "page_check.py"), folder, page]).returncode
    finally:
        shutil.rmtree(folder, True)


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
    # Nearest rank on an even count: the median of four is the second, not
    # the mean of the middle two nor the third.
    ("four callbacks late by 4, 1, 3 and 2 ms", names("dravik") + [
        callback(104, 100, 0), callback(201, 200, 1), callback(303, 300, 2), callback(402, 400, 3)], samples(0, 10),
     {"lateness_median_ms": 2.0, "lateness_p99_ms": 4.0, "lateness_worst_ms": 4.0}),
    ("no samples: no coverage", names("quillet") + FETCHES, [], {"coverage": None, "gap_mean_ms": None}),
    ("a lone sample has no period", names("quillet"), samples(0, 1), {"coverage": None}),
    ("two samples: one step, one block", names("quillet"), samples(0, 2), {"coverage": 1.0, "gap_mean_ms": None}),
    ("no drops: the samples delivered are the tap's rows", names("dravik") + [counted(99, 100)], samples(0, 100),
     {"samples_delivered": 100, "samples_dropped": 0}),
    # Samples the driver dropped were delivered: they fill the gap they
    # leave in the tap, which is no gap of the program's.
    ("a continuous run whose middle 100 samples were dropped", names("dravik") + [counted(99, 100),
                                                                                  dropped(120, 8, 100)],
     samples(0, 100) + samples(200, 100), {"coverage": 1.0, "gap_mean_ms": None, "gap_worst_ms": None,
                                           "samples_delivered": 300, "samples_dropped": 100}),
    ("two drops in one gap: the second follows the first", names("dravik") + [dropped(120, 4, 50),
                                                                              dropped(170, 4, 50)],
     samples(0, 100) + samples(200, 100), {"coverage": 1.0, "gap_mean_ms": None, "samples_delivered": 300}),
    ("the last 50 samples dropped: the coverage reaches past the tap", names("dravik") + [dropped(150, 4, 50)],
     samples(0, 100), {"coverage": 1.0, "gap_mean_ms": None, "samples_delivered": 150}),
    ("a scan's drop shared by its two channels", names("tessaly") + [dropped(120, 4, 200)],
     [r for c in range(2) for r in samples(0, 100, channel=c) + samples(200, 100, channel=c)],
     {"coverage": 1.0, "gap_mean_ms": None, "samples_delivered": 600}),
    # Passes of 10 samples every 30 ms, the second one's dropped (its fetch
    # returned at 40 ms): it covers 30 to 40 ms, between two gaps of 20 ms.
    ("a dialog's dropped pass: its block and the program's gaps on each side",
     names("quillet") + [dropped(40, 2, 10)], samples(0, 10) + samples(60, 10),
     {"coverage": 30 / 70, "gap_mean_ms": 20.0, "gap_worst_ms": 20.0, "samples_delivered": 30}),
    # Writes of the tap that failed lost the rows of the fetches that ended
    # within them: delivered, so no gap of the program's, and each fetch's
    # samples placed before its end. Callbacks' fetches of 50 samples end
    # at 150, 200 and 250 ms; the second one's rows are lost.
    ("a continuous run whose tap lost a fetch's rows to a failed write",
     names("dravik") + [fetch(149, 1, 50, tid=EVENTS), fetch(199, 1, 50, tid=EVENTS),
                        fetch(249, 1, 50, tid=EVENTS), counted(249, 250), tap_lost(200, 200)],
     samples(0, 150) + samples(200, 50), {"coverage": 1.0, "gap_mean_ms": None, "gap_worst_ms": None,
                                          "samples_delivered": 250, "samples_dropped": 0}),
    # Passes of 10 samples every 30 ms; the second pass's rows lost (its
    # fetch ended at 40 ms): it covers 30 to 40 ms, between two gaps of 20 ms;
    # a failed fetch within the loss delivered nothing.
    ("a dialog's pass whose tap rows were lost: the program's gaps on each side stay",
     names("quillet") + [fetch(30, 10, 10), fetch(45, 1, 10, status=-3), tap_lost(40, 46)],
     samples(0, 10) + samples(60, 10),
     {"coverage": 30 / 70, "gap_mean_ms": 20.0, "gap_worst_ms": 20.0, "samples_delivered": 20}),
    ("a drop of calls alone fills no gap", names("quillet") + [dropped(40, 2, 0)], samples(0, 10) + samples(60, 10),
     {"coverage": 20 / 70, "gap_worst_ms": 50.0, "samples_delivered": 20, "samples_dropped": 0}),
    ("a lone sample and a drop: no period to place it by", names("dravik") + [dropped(120, 8, 100)], samples(0, 1),
     {"coverage": None, "samples_delivered": 101}),
    # Steps of 1, 1 and 1.5 ms, a hundred times: the 1.5 ms steps, more than
    # the reader keeps the places of, are 1.5 periods and break no block.
    ("steps of 1.5 periods, many of them, stay in their block", names("dravik"),
     [f"{t / 1e3:.9f},0,0,0.5,program" for t in [0.0] + [3.5 * (i // 3) + (1, 2, 3.5)[i % 3] for i in range(300)]],
     {"coverage": 1.0, "gap_mean_ms": None}),
    # More gaps of one length than the reader keeps the places of: they are
    # found by a second look at the tap.
    ("100 passes of 10 samples, every gap 20 ms", names("quillet"),
     [r for i in range(100) for r in samples(30 * i, 10)],
     {"coverage": 1000 / 2980, "gap_mean_ms": 20.0, "gap_worst_ms": 20.0, "samples_delivered": 1000}),
    ("tap rows a failed write lost: the driver's count, with the dropped",
     names("dravik") + [counted(299, 250), dropped(120, 8, 100)], samples(0, 100) + samples(200, 100),
     {"samples_delivered": 350}),
]

def passes(count, first_ms=10.0, every_ms=30.0):
    """A dialog program's run: the open, a configuration, then `count`
    passes of a start, a 20 ms fetch and a stop, one every `every_ms`."""
    events = [call("Qlem_OpenDriver", 0, 1), call("Qlem_ConfigAI", first_ms - 5, 0.1)]
    for i in range(count):
        start = first_ms + i * every_ms
        events += [call("Qlem_StartAI", start, 0.05), call("Qlem_GetAIBuffer", start + 0.1, 20),
                   call("Qlem_StopAI", start + 20.2, 0.05)]
    return events


# A dialog program's run with a tap of one block of ten samples.
GOOD_TIMELINE = timeline_text(names("quillet") + FETCHES)
GOOD_TAP = tap_text(samples(0, 10))
# A console run: 58 s at its prompts, then an acquisition whose callbacks
# come 1 ms after each block's due time, a block every 409.6 ms.
PROMPTS = (names("dravik") + [call("Qlem_OpenDriver", 0, 1), call("Qlem_GetCardInfo", 2, 0.01),
                              call("Qlem_ConfigAI", 58000, 0.1), call("Qlem_SetAIEvent", 58000.2, 0.01),
                              call("Qlem_StartAI", 58000.3, 0.4)]
           + [callback(58000.3 + 409.6 * k + 1, 58000.3 + 409.6 * k, k) for k in range(1, 10)]
           + [call("Qlem_StopAI", 62000, 0.4), call("Qlem_CloseDriver", 62001, 0.1)])
# The only fetch fails; the program's message box is answered 5 s later.
ONLY_FETCH_FAILED = names("quillet") + [
    call("Qlem_OpenDriver", 0, 1), call("Qlem_ConfigAI", 100, 0.1), call("Qlem_StartAI", 200, 0.05),
    call("Qlem_GetAIBuffer", 200.1, 0.01, status=0x306), call("Qlem_StopAI", 5200, 0.05)]

# One good pass (10 ms), then a pass whose fetch fails (40 ms), or whose
# start fails; the message box is answered by the stop 3 s later.
ONE_GOOD_THEN_FETCH_FAILED = names("quillet") + passes(1) + [
    call("Qlem_StartAI", 40, 0.05), call("Qlem_GetAIBuffer", 40.1, 0.01, status=0x306),
    call("Qlem_StopAI", 3040, 0.05)]
ONE_GOOD_THEN_START_FAILED = names("quillet") + passes(1) + [
    call("Qlem_StartAI", 40, 0.05, status=7), call("Qlem_StopAI", 3040, 0.05)]


def pass_blocks(count, step_ms, channels=1, every_ms=30.0):
    """The samples of passes(count): over each fetch's 20 ms a block of
    samples `step_ms` apart, the channels of a scan each 1/channels of a
    step after the one before."""
    per_block = round(20 / step_ms)
    rows = [(10.1 + i * every_ms + c * step_ms / channels + k * step_ms, c)
            for i in range(count) for c in range(channels) for k in range(per_block)]
    return [f"{t / 1e3:.9f},0,{c},0.5,program" for t, c in sorted(rows)]


# The most samples per channel that the signal panel shows (the cases below
# take it to be under 800: four passes of 200 samples exceed it).
BOUND = figures.SIGNAL_SAMPLES
PROMPTS_TIMELINE = timeline_text(PROMPTS)
QUILLET_1000 = timeline_text(names("quillet") + passes(1000))
# Each case: a run's timeline and tap text, the detail's stretch in ms, the
# signal panel's window in ms (None: the whole detail), and the spans of
# the overview (start ms, end ms, kind) to within 0.1 ms.
STRETCH_CASES = [
    ("a long wait at the prompts, then three callbacks from the second", PROMPTS_TIMELINE, GOOD_TAP,
     (58409.9, 58000.3 + 409.6 * 4 + 2), None, [(1, 58000.3, "prompt"), (58000.3, 62000.4, "acquiring")]),
    ("continuous at 10 kHz: the signal panel shows the detail's first samples", PROMPTS_TIMELINE,
     tap_text(samples(58300.05, 20000, 0.1)), (58409.9, 58000.3 + 409.6 * 4 + 2),
     (58409.95, 58409.95 + BOUND * 0.1), [(1, 58000.3, "prompt"), (58000.3, 62000.4, "acquiring")]),
    ("1000 passes: the second to the fifth", QUILLET_1000, GOOD_TAP, (40, 160), None,
     [(1, 10, "idle"), (10, 10 + 999 * 30 + 20.25, "acquiring")]),
    ("four passes of 100 samples: the signal panel shows them all", QUILLET_1000, tap_text(pass_blocks(10, 0.2)),
     (40, 160), None, [(1, 10, "idle"), (10, 10 + 999 * 30 + 20.25, "acquiring")]),
    ("passes of 1000 samples: a window from the first block in the detail", QUILLET_1000,
     tap_text(pass_blocks(10, 0.02)), (40, 160), (40.1, 40.1 + BOUND * 0.02),
     [(1, 10, "idle"), (10, 10 + 999 * 30 + 20.25, "acquiring")]),
    ("a scan of three channels: the window holds the bound of each, not of all three",
     QUILLET_1000, tap_text(pass_blocks(10, 0.03, channels=3)), (40, 160), (40.1, 40.1 + BOUND * 0.03),
     [(1, 10, "idle"), (10, 10 + 999 * 30 + 20.25, "acquiring")]),
    ("blocks of 200 samples: the window ends at the block that would pass the bound", QUILLET_1000,
     tap_text(pass_blocks(10, 0.1)), (40, 160), (40.1, 40.1 + 30 * (BOUND // 200) + 0.1 * (BOUND % 200)),
     [(1, 10, "idle"), (10, 10 + 999 * 30 + 20.25, "acquiring")]),
    ("killed in mid-pass after three: the last two whole passes",
     timeline_text(names("quillet") + passes(3) + [call("Qlem_StartAI", 100, 0.05)]) + '{"name": "Qlem_Get',
     GOOD_TAP, (40, 70 + 20.25), None, [(1, 10, "idle"), (10, 100.05, "acquiring")]),
    ("the only fetch failed: its pass and the message box after it", timeline_text(ONLY_FETCH_FAILED), GOOD_TAP,
     (200, 5200.05), None, [(1, 200, "idle"), (200, 200.11, "acquiring"), (200.11, 5200, "box")]),
    ("one good pass, then a failed fetch: from the good pass to the box's end",
     timeline_text(ONE_GOOD_THEN_FETCH_FAILED), GOOD_TAP, (10, 3040.05), None,
     [(1, 10, "idle"), (10, 40.11, "acquiring"), (40.11, 3040, "box")]),
    ("one good pass, then a failed start: from the good pass to the box's end",
     timeline_text(ONE_GOOD_THEN_START_FAILED), GOOD_TAP, (10, 3040.05), None,
     [(1, 10, "idle"), (10, 40.05, "acquiring"), (40.05, 3040, "box")]),
    ("no acquisition: the whole run", timeline_text(names("quillet") + [call("Qlem_OpenDriver", 0, 1),
                                                                        call("Qlem_CloseDriver", 3000, 1)]),
     GOOD_TAP, (0, 3001), None, [(1, 3000, "idle")]),
]


# Each case: the timeline's and the tap's text, the exit status, and a text
# that stderr must hold ("" for none).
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
    ("a trace of another program's making: its first event names no process",
     timeline_text([call("Qlem_OpenDriver", 0, 1)] + names("quillet")), GOOD_TAP, 2,
     "timeline.json:2: not a timeline of the simulated driver: its first event does not name the process"),
    ("a JSON object, not the driver's array", '{"traceEvents": []}\n', GOOD_TAP, 2,
     'timeline.json:1: the file does not start with "["'),
    ("a timeline of no event", "[\n]\n", GOOD_TAP, 2, "timeline.json:2: no event"),
    ("a binary timeline", "[\n" + GOOD_TIMELINE[2:40] + "\0\0\x01\n\0", GOOD_TAP, 2,
     "timeline.json:2: a NUL byte: a binary file, not a timeline"),
    ("a binary tap", GOOD_TIMELINE, "\x7fELF\x02\x01\x01\0\0\0\n\x03\n", 2,
     "tap.csv:1: a NUL byte: a binary file, not a tap"),
    ("a binary tap after its header", GOOD_TIMELINE, GOOD_TAP[:60] + "\0" + GOOD_TAP[60:], 2,
     "tap.csv:2: a NUL byte"),
    ("a carriage return within a tap row", GOOD_TIMELINE, tap_text(samples(0, 3) + ["0.1,0,0\r,1.0,program"]), 2,
     "tap.csv:5: not a row of the tap (a carriage return within it)"),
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
    ("records dropped: said once, with their samples", timeline_text(names("quillet") + FETCHES + [
        dropped(12, 3, 5), dropped(400, 2, 0)]), GOOD_TAP, 0,
     "timeline.json:9: the driver dropped 5 records (5 samples) from 0.012 s on, its queue full; their samples "
     "count as delivered, not recorded"),
    ("a thread id that is a list", timeline_text(names("quillet") + [dict(call("Qlem_StopAI", 1, 1), tid=[1])]),
     GOOD_TAP, 2, 'timeline.json:4: a "X" event whose "tid" is not a whole number'),
    ("a time that is a text", timeline_text(names("quillet") + [dict(call("Qlem_StopAI", 1, 1), ts="1000")]),
     GOOD_TAP, 2, 'timeline.json:4: a "X" event whose "ts" is not a number of microseconds'),
    ("a time too large for a float", timeline_text(names("quillet") + [dict(call("Qlem_StopAI", 1, 1), ts=10**400)]),
     GOOD_TAP, 2, 'timeline.json:4: a "X" event whose "ts" is not a number of microseconds'),
    ("a status that is a fraction", timeline_text(names("quillet") + [call("Qlem_StopAI", 1, 1, status=1.5)]),
     GOOD_TAP, 2, 'timeline.json:4: a "X" event whose "status" is not a whole number'),
    ("a negative duration", timeline_text(names("quillet") + [call("Qlem_StopAI", 1, -0.001)]), GOOD_TAP, 2,
     'timeline.json:4: a "X" event whose "dur" is negative'),
    ("arguments that are a list", timeline_text(names("quillet") + [dict(call("Qlem_StopAI", 1, 1), args=[0])]),
     GOOD_TAP, 2, 'timeline.json:4: a "X" event whose "args" is not an object'),
    ("every event twice", timeline_text([e for e in names("quillet") + FETCHES for _ in (0, 1)]), GOOD_TAP, 2,
     "timeline.json:3: the same event as line 2 (a file written twice?)"),
    ("one callback twice, apart", timeline_text(names("dravik") + [callback(101, 100, 0), callback(203, 200, 1),
                                                                   callback(101, 100, 0)]), GOOD_TAP, 2,
     "timeline.json:6: the same event as line 4"),
    ("tap rows out of time order", GOOD_TIMELINE, tap_text(samples(0, 3) + samples(1, 1) + samples(5, 3)), 2,
     "tap.csv:5: a sample at 0.001000000 s, not after the one before it on board 0 channel 0 (0.002000000 s): "
     "rows out of time order"),
    ("a tap row twice", GOOD_TIMELINE, tap_text(samples(0, 3) + samples(2, 8)), 2,
     "tap.csv:5: a sample at 0.002000000 s, not after"),
    ("volts that are inf and nan: said once, from the first", GOOD_TIMELINE,
     tap_text(samples(0, 2) + [s.replace(",0.5,", f",{v},") for s, v in zip(samples(2, 3), ("inf", "0.5", "nan"))]
              + samples(5, 5)), 0,
     "tap.csv:4: volts that are not a finite number (inf), in 2 rows from here on; marked in the picture and "
     "the page where they were"),
]


# A run whose reading says nothing: its tap holds the signal rows.
QUIET_TAP = tap_text(samples(0, 10) + [f"{t / 1e3:.9f},0,0,0.5,signal" for t in range(10)])


def beyond_size_limit():
    """A file size limit for the command: a write beyond 20 kB fails as on a
    full disk (File too large, not the signal that ends the process)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (20_000, 20_000))


# Each case: the output's name in the run's folder, what is there before
# (None: nothing, "folder": a folder, else a file's text), whether the
# command runs under the file size limit, and the error after the name.
OUTPUT_CASES = [
    ("an output in a missing folder", "nowhere/run.png", None, False, "cannot be written: the folder "),
    ("an output that is a folder", "run.png", "folder", False, "is a folder, not a file"),
    ("a picture that fills the disk", "run.png", None, True, "cannot be written (File too large)"),
    ("a page that fills the disk", "run.html", None, True, "cannot be written (File too large)"),
    ("a page that fills the disk over an old one: the old one stays", "run.html", "the old page", True,
     "cannot be written (File too large)"),
    ("a table of samples in a missing folder", "nowhere/run.csv", None, False, "cannot be written: the folder "),
    ("a table of samples that fills the disk", "run.csv", None, True, "cannot be written (File too large)"),
]


# A tessaly run on a board whose channels 2 and 0 carry the counter (12
# bits, range code 0: -10 V in steps of 20/4096 V): sample j of a pass reads
# code j, each pass counting from 0. Two passes of a scan of 2 x 3 samples,
# 0.5 ms apart, the second with range code 13 (0 to 20 V, the same step);
# channel 2's signal rows rise 1 V a millisecond, so the reference at a
# sample's own time is exact between its rows.
COUNTER_STEP = 20 / 4096


def card_info(board, model, bits):
    event = call("Qlem_GetCardInfo", 2, 0.01)
    event["args"].update(board=board, device="ptr", card="ptr", modelName=model, bits=bits)
    return event


def scan_start(ts_ms, channels, config, rate):
    event = call("Qlem_StartScanAI", ts_ms, 0.05)
    event["args"].update(board=0, channelCount=len(channels), channels=channels, configs=[config] * len(channels),
                         rate=rate, count=6)
    return event


ORIGIN = {"name": "origin", "ph": "M", "pid": 1, "tid": MAIN, "args": {"utc": "2026-12-25T10:15:00.123456Z"}}
COUNTER_EVENTS = names("tessaly") + [ORIGIN, call("Qlem_OpenDriver", 0, 1), card_info(0, "Counter 12", 12)]
COUNTER_ROWS = []
for n, (first_ms, config, low) in enumerate(((10, 0, -10.0), (30, 13, 0.0))):
    COUNTER_EVENTS += [scan_start(first_ms, [2, 0], config, 2000), fetch(first_ms + 0.1, 3, 6),
                       call("Qlem_StopAI", first_ms + 3.2, 0.05)]
    COUNTER_ROWS += [f"{(first_ms + j * 0.5) / 1e3:.9f},0,{(2, 0)[j % 2]},{low + j * COUNTER_STEP:.9g},program"
                     for j in range(6)]
COUNTER_ROWS += [f"{t / 1e3:.9f},0,2,{t - 10:.9g},signal" for t in (10, 11, 12, 13, 31)]


def sample_table(path):
    """The table's rows as a CSV reader told that "#" starts a comment
    reads them: every text from a "#" on left out, blank lines skipped."""
    with open(path, newline="") as f:
        lines = [line.split("#", 1)[0] for line in f.read().split("\n")]
    return list(csv.reader(line for line in lines if line.strip()))


class TimelineTest(unittest.TestCase):
    def write_run(self, timeline_body, tap_body):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        for name, body in (("timeline.json", timeline_body), ("tap.csv", tap_body)):
            if body is not None:
                with open(os.path.join(folder, name), "w") as f:
                    f.write(body)
        return folder

    def read_both(self, folder):
        """The run read whole (as for a page) and read keeping only the rows
        that the figures and the picture need."""
        kept = command.rows_kept(command.parse([folder, "--figures"]))
        return records.read_run([folder]), records.read_run([folder], kept)

    def test_figures(self):
        for case, events, rows, expected in FIGURE_CASES:
            with self.subTest(case):
                run, kept = self.read_both(self.write_run(timeline_text(events), tap_text(rows)))
                found = figures.figures(run)
                self.assertEqual(figures.figures(kept), found)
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
                    # One line, and no figure printed from what was read before it.
                    self.assertRegex(done.stderr, r"^timeline: [^\n]+:\d+: [^\n]+\n$" if ":" in message.split(": ")[0]
                                     else r"^timeline: [^\n]+\n$")
                    self.assertEqual(done.stdout, "")

    def test_outputs(self):
        # An output that cannot be written is one line naming it, status 2,
        # and leaves the folder as it was: no file cut short, no part file.
        for case, name, before, limited, message in OUTPUT_CASES:
            with self.subTest(case):
                # A table of 2000 samples is beyond the size limit, as a picture is.
                table = name.endswith(".csv")
                long_tap = tap_text(samples(0, 2000) + [f"{t / 1e3:.9f},0,0,0.5,signal" for t in range(2000)])
                folder = self.write_run(GOOD_TIMELINE, long_tap if table else QUIET_TAP)
                out = os.path.join(folder, name)
                if before == "folder":
                    os.mkdir(out)
                elif before is not None:
                    with open(out, "w") as f:
                        f.write(before)
                listed = sorted(os.listdir(folder))
                done = subprocess.run([SCRIPT, folder, "--samples" if table else "-o", out], capture_output=True,
                                      text=True, preexec_fn=beyond_size_limit if limited else None)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertRegex(done.stderr, f"^timeline: {re.escape(out)}: {re.escape(message)}[^\n]*\n$")
                self.assertEqual(sorted(os.listdir(folder)), listed)
                if before not in (None, "folder"):
                    with open(out) as f:
                        self.assertEqual(f.read(), before)
        folder = self.write_run(GOOD_TIMELINE, QUIET_TAP)
        with open("/dev/full", "w") as full:
            done = subprocess.run([SCRIPT, folder, "--figures"], stdout=full, stderr=subprocess.PIPE, text=True)
        self.assertEqual((done.returncode, done.stderr),
                         (2, "timeline: standard output: cannot be written (No space left on device)\n"))

    def test_too_little_memory(self):
        # Memory that runs out while reading, measuring or drawing is one
        # line naming what the command worked on, and leaves no output.
        folder = self.write_run(GOOD_TIMELINE, QUIET_TAP)
        out = os.path.join(folder, "run.html")
        for case, module, function, message in [
                ("reading the tap", records, "read_tap", f"{folder}/tap.csv: too little memory to read it"),
                ("measuring the run", figures, "figures", f"{folder}: too little memory to measure the run"),
                ("drawing the page", page, "page_text", f"{out}: too little memory to draw it")]:
            with self.subTest(case):
                said = io.StringIO()
                with mock.patch.object(module, function, side_effect=MemoryError), \
                        contextlib.redirect_stderr(said), contextlib.redirect_stdout(io.StringIO()):
                    status = command.main([folder, "--figures", "-o", out])
                self.assertEqual((status, said.getvalue()), (2, f"timeline: {message}\n"))
                self.assertEqual(sorted(os.listdir(folder)), ["tap.csv", "timeline.json"])

    def test_nonfinite_volts_marked(self):
        # Rows of inf and nan volts are crosses at their times in the
        # picture's signal panel and in the page, and no value on the axis.
        rows = samples(0, 10) + [f"{t / 1e3:.9f},0,0,0.5,signal" for t in range(10)]
        rows[3] = rows[3].replace(",0.5,", ",-inf,")
        rows[15] = rows[15].replace(",0.5,", ",nan,")
        run = records.read_run([self.write_run(GOOD_TIMELINE, tap_text(rows))])
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from runview import picture
        fig, ax = plt.subplots()
        self.addCleanup(plt.close, fig)
        handles = {}
        picture.draw_signal(ax, run, handles)
        self.assertIn(style.NONFINITE_LABEL, handles)
        [marks] = [line for line in ax.get_lines() if line.get_marker() == "x"]
        self.assertEqual(list(marks.get_xdata()), [0.003, 0.005])
        self.assertTrue(all(math.isfinite(v) for v in ax.get_ylim()))
        figure = json.loads(re.search(r"^const figure = (.*);$", page.page_text(run, (0, 0.01)), re.M).group(1))
        [trace] = [t for t in figure["data"] if t.get("name") == style.NONFINITE_LABEL]
        self.assertEqual((trace["x"], trace["y"]), ([0.003, 0.005], [0.5, 0.5]))
        self.assertEqual([d[1:] for d in trace["customdata"]], [["program", "-inf"], ["signal", "nan"]])

    def test_dropped_marked(self):
        # The stretch where the driver dropped 100 samples (100 to 200 ms) is
        # hatched in the picture's signal panel and overview, and shaded over
        # the page's signal with a bar in its phases.
        events = names("dravik") + [call("Qlem_OpenDriver", 0, 1), dropped(120, 8, 100)]
        run = records.read_run([self.write_run(timeline_text(events), tap_text(samples(0, 100) + samples(200, 100)))])
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from runview import picture
        fig, (overview, signal_panel) = plt.subplots(2)
        self.addCleanup(plt.close, fig)
        for ax, draw in ((signal_panel, lambda handles: picture.draw_signal(signal_panel, run, handles)),
                         (overview, lambda handles: picture.draw_overview(overview, run, run.tids(), (0, 0.3),
                                                                          handles))):
            handles = {}
            draw(handles)
            self.assertIn(style.DROPPED_LABEL, handles)
            hatched = [p for p in ax.patches + ax.collections if getattr(p, "get_hatch", lambda: None)() == "////"]
            self.assertEqual(len(hatched), 1, ax)
            # A span across the panel is a polygon, a bar a collection; x in seconds in both.
            corners = hatched[0].get_xy() if hasattr(hatched[0], "get_xy") else hatched[0].get_paths()[0].vertices
            self.assertAlmostEqual(min(corners[:, 0]), 0.1, places=9)
            self.assertAlmostEqual(max(corners[:, 0]), 0.2, places=9)
        figure = json.loads(re.search(r"^const figure = (.*);$", page.page_text(run, (0, 0.3)), re.M).group(1))
        [shape] = [s for s in figure["layout"].get("shapes", []) if s.get("name") == style.DROPPED_LABEL]
        self.assertAlmostEqual(shape["x0"], 0.1, places=9)
        self.assertAlmostEqual(shape["x1"], 0.2, places=9)
        [bar] = [t for t in figure["data"] if t.get("name") == style.DROPPED_LABEL]
        self.assertAlmostEqual(bar["base"][0], 0.1, places=9)
        self.assertAlmostEqual(bar["x"][0], 0.1, places=9)

    def test_warnings_on_the_picture_and_the_page(self):
        # A run read in part says so on itself, not only on standard error:
        # each warning of its reading is listed at the page's top and over
        # the picture's overview (in red); a run read whole shows none.
        cut = timeline_text(names("quillet") + FETCHES + [dropped(30, 2, 20)]) + '{"name":"Qlem_St'
        whole = GOOD_TIMELINE
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.image
        from runview import picture
        for case, body, expected in (("cut short, records dropped", cut,
                                      ["timeline.json:10: the file ends inside an event",
                                       "timeline.json:9: the driver dropped 2 records (20 samples)"]),
                                     ("whole", whole, [])):
            with self.subTest(case):
                tap = tap_text(samples(0, 10) + [f"{t / 1e3:.9f},0,0,0.5,signal" for t in range(10)])
                run = records.read_run([self.write_run(body, tap)])
                said = [w.said() for w in run.warnings]
                self.assertEqual(len(said), len(expected), said)
                for text in expected:
                    self.assertTrue(any(s.startswith(text) for s in said), (text, said))
                text = page.page_text(run, (0, 0.01))
                listed = re.findall(r"<li>(.*?)</li>", re.search(r'<div id="warnings".*?</div>', text).group(0)) \
                    if expected else []
                self.assertEqual(listed, [html.escape(s) for s in said])
                self.assertEqual('<div id="warnings"' in text, bool(expected))
                image = io.BytesIO()
                picture.draw_run(run, (0, 0.01), image)
                image.seek(0)
                top = matplotlib.image.imread(image, format="png")[:12 * (1 + len(expected))]
                red = ((top[..., 0] > 0.5) & (top[..., 1] < 0.3) & (top[..., 2] < 0.3)).sum()
                self.assertEqual(red > 0, bool(expected), red)

    def test_warnings_beyond_those_the_picture_lists(self):
        # The picture lists its first few warnings and counts the others.
        from runview import picture
        shown = picture.WARNINGS_SHOWN
        for count, expected in ((0, []), (shown, []), (shown + 2, ["and 2 more warnings"])):
            with self.subTest(count=count):
                run = records.Run()
                run.warnings = [records.ReadWarning(f"/run/tap{k}.csv", k, "cut") for k in range(count)]
                lines = picture.warning_lines(run)
                self.assertEqual(lines[:shown], [f"warning: tap{k}.csv:{k}: cut" for k in range(min(count, shown))])
                self.assertEqual([line.split(" (")[0] for line in lines[shown:]], expected)

    def test_page_legend_names_each_thing_once(self):
        # A failed call's mark hovers as the call but is not a legend entry
        # of its own: the legend names each operation, and each kind of
        # mark, once.
        events = names("quillet") + FETCHES[:2] + [fetch(150, 5, 10, status=0x306)]
        run = records.read_run([self.write_run(timeline_text(events), GOOD_TAP)])
        figure = json.loads(re.search(r"^const figure = (.*);$", page.page_text(run, (0, 0.3)), re.M).group(1))
        legend = [t["name"] for t in figure["data"] if t.get("showlegend", True) and t.get("name")]
        self.assertEqual(len(legend), len(set(legend)), legend)
        self.assertFalse([name for name in legend if name.endswith(" failed")], legend)
        self.assertTrue([t for t in figure["data"] if t.get("meta") == "failures"])

    def test_samples_of_a_counter_board(self):
        # Every sample once, in its instant's row, with its volts as the tap
        # wrote them, its code (the counter's j) and the reference at its time.
        folder = self.write_run(timeline_text(COUNTER_EVENTS), tap_text(COUNTER_ROWS))
        out = os.path.join(folder, "samples.csv")
        done = subprocess.run([SCRIPT, folder, "--samples", out], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        table = sample_table(out)
        self.assertEqual(table[0], ["time_s", "block", "b0c0_V", "b0c0_code", "b0c0_ref_V",
                                    "b0c2_V", "b0c2_code", "b0c2_ref_V"])
        volts = lambda low, j: f"{low + j * COUNTER_STEP:.9g}"
        self.assertEqual(table[1:], [
            ["0.010000000", "0", volts(-10, 1), "1", "", volts(-10, 0), "0", "0"],
            ["0.011000000", "0", volts(-10, 3), "3", "", volts(-10, 2), "2", "1"],
            ["0.012000000", "0", volts(-10, 5), "5", "", volts(-10, 4), "4", "2"],
            ["0.030000000", "1", volts(0, 1), "1", "", volts(0, 0), "0", "20"],
            ["0.031000000", "1", volts(0, 3), "3", "", volts(0, 2), "2", "21"],
            ["0.032000000", "1", volts(0, 5), "5", "", volts(0, 4), "4", ""]])
        with open(out) as f:
            header = [line for line in f.read().splitlines() if line.startswith("#")]
        for wanted in ("# program: tessaly", "# board 0: Counter 12; 12 bits",
                       "# range: code 0 (-10 V to +10 V) from 0.010000 s; code 13 (0 V to +20 V) from 0.030000 s",
                       "# rate: 2000 samples/s", "# channels: board 0 channel 0; board 0 channel 2 (scan list 2 0)",
                       "# origin: 2026-12-25T10:15:00.123456Z"):
            self.assertTrue(any(line.startswith(wanted) for line in header), (wanted, header))
        self.assertTrue(all("," not in line for line in header), header)

    def test_samples_ranges_are_the_drivers(self):
        # The table's codes are read back through the same ranges as the
        # driver converts with: its table, code by code.
        with open(os.path.join(os.path.dirname(SCRIPT), "..", "simulator", "Boards.cpp")) as f:
            body = re.search(r"kRanges\[kRangeCodeCount\] = \{(.*?)\};", f.read(), re.S).group(1)
        drivers = [(float(low), float(high)) for low, high in re.findall(r"\{(-?[\d.]+), (-?[\d.]+)\}", body)]
        self.assertEqual(sample_export.RANGES, drivers)

    def test_samples_without_a_code(self):
        # Where the timeline does not say the range or the resolution, or
        # the volts are not a number, the code's cell is empty and every
        # other cell is written.
        one_pass = names("quillet") + [call("Qlem_OpenDriver", 0, 1), fetch(10.1, 3, 2)]
        start = dict(call("Qlem_StartAI", 10, 0.05))
        start["args"] = dict(board=0, channel=0, config=0, rate=2000, count=2, status=0)
        cases = [("a range code beyond the 23 ranges", [card_info(0, "B", 12), dict(start, args=dict(start["args"],
                                                                                                      config=23))],
                  "-10", "# range: not in the timeline"),
                 ("no board's resolution", [start], "-10", "# board 0: model not in the timeline; resolution not"),
                 ("volts that are not a number", [card_info(0, "B", 12), start], "nan", "# board 0: B; 12 bits"),
                 ("a board described without its model or resolution",
                  [dict(call("Qlem_GetCardInfo", 2, 0.01), args=dict(board=0, status=0)), start], "-10",
                  "# board 0: model not in the timeline; resolution not")]
        for case, events, volts, said in cases:
            with self.subTest(case):
                rows = [f"0.010000000,0,0,{volts},program", "0.010500000,0,0,-10,program"]
                folder = self.write_run(timeline_text(one_pass + events), tap_text(rows))
                out = os.path.join(folder, "samples.csv")
                done = subprocess.run([SCRIPT, folder, "--samples", out], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(sample_table(out)[1:], [["0.010000000", "0", volts, "", ""],
                                                         ["0.010500000", "0", "-10", "0" if volts == "nan" else "", ""]])
                with open(out) as f:
                    self.assertIn(said, f.read())

    def test_samples_blocks_follow_the_fetches(self):
        # Each sample's block is the fetch that delivered it: the next one's
        # once a fetch's count is used up (even where its samples were taken
        # before that fetch ended, as in a continuous run) or once the
        # samples come after a fetch's end (its last rows dropped).
        cases = [("the next block taken before the fetch ended", [(0.010, 2), (0.020, 2)], [1, 2, 3, 4], [0, 0, 1, 1]),
                 ("a fetch's last row dropped", [(0.010, 3), (0.020, 2)], [1, 2, 12, 13], [0, 0, 1, 1]),
                 ("samples beyond the last fetch", [(0.010, 1)], [1, 2], [0, None])]
        for case, fetches, times_ms, blocks in cases:
            with self.subTest(case):
                folder = self.write_run(GOOD_TIMELINE, tap_text(samples(0, 0) + [
                    f"{t / 1e3:.9f},0,0,0.5,program" for t in times_ms]))
                found = [block for block, _ in sample_export.instants(os.path.join(folder, "tap.csv"), fetches)]
                self.assertEqual(found, blocks)

    def test_samples_beyond_a_spreadsheet(self):
        # 40 instants where a sheet holds 20 lines: parts of at most 20
        # lines, each with the header, that hold every row once, in order.
        folder = self.write_run(GOOD_TIMELINE, tap_text(samples(0, 40)))
        out = os.path.join(folder, "samples.csv")
        said = io.StringIO()
        with mock.patch.object(sample_export, "SPREADSHEET_ROWS", 20), contextlib.redirect_stderr(said):
            self.assertEqual(command.main([folder, "--samples", out]), 0)
        parts = [out] + [os.path.join(folder, f"samples.{k}.csv") for k in (2, 3, 4)]
        self.assertIn(f"{out}: 40 rows of samples, more than a spreadsheet's 20: written in 4 files", said.getvalue())
        self.assertEqual(sorted(os.listdir(folder)), sorted(["tap.csv", "timeline.json"] + [os.path.basename(p)
                                                                                                for p in parts]))
        times = []
        for k, part in enumerate(parts, 1):
            with open(part) as f:
                lines = f.read().splitlines()
            self.assertLessEqual(len(lines), 20, part)
            self.assertIn(f"# part: {k} of 4 (a spreadsheet holds 20 rows)", lines)
            table = sample_table(part)
            self.assertEqual(table[0][:3], ["time_s", "block", "b0c0_V"])
            times += [row[0] for row in table[1:]]
        self.assertEqual(times, [f"{i / 1e3:.9f}" for i in range(40)])

    def test_help_is_the_docstring(self):
        done = subprocess.run([SCRIPT, "--help"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0)
        # Every line of the docstring but its title, in order, then the options.
        text = command.__doc__.split("\n\n", 1)[1].rstrip()
        self.assertIn(text, done.stdout)
        self.assertIn("--figures", done.stdout.split(text, 1)[1])

    def test_figures_name_every_figure_once(self):
        folder = self.write_run(timeline_text(names("dravik")), tap_text(samples(0, 10)))
        done = subprocess.run([SCRIPT, "--figures", folder], capture_output=True, text=True)
        lines = done.stdout.splitlines()
        self.assertEqual([line.split()[0] for line in lines], list(figures.FIGURE_LABELS)
                         + ["detail_from_s", "detail_to_s", "signal_from_s", "signal_to_s"])
        self.assertIn("callbacks_per_s n/a", lines)
        self.assertIn("no signal rows", done.stderr)

    def test_detail_stretch(self):
        for case, timeline_body, tap_body, stretch, window, spans in STRETCH_CASES:
            with self.subTest(case):
                folder = self.write_run(timeline_body, tap_body)
                done = subprocess.run([SCRIPT, "--figures", folder], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                printed = dict(line.split() for line in done.stdout.splitlines())
                for name, expected in (("detail", stretch), ("signal", window or stretch)):
                    found = (float(printed[f"{name}_from_s"]) * 1e3, float(printed[f"{name}_to_s"]) * 1e3)
                    for got, value in zip(found, expected):
                        self.assertAlmostEqual(got, value, delta=0.01, msg=f"{name}: {found} != {expected}")
                run, kept = self.read_both(folder)
                # Read keeping only the detail's rows, the run has the same
                # figures, stretch, window and rows in the signal panel.
                stretch = figures.detail_stretch(run)
                window = figures.signal_window(run, stretch)
                self.assertEqual(figures.figures(kept), figures.figures(run))
                self.assertEqual(figures.detail_stretch(kept), stretch)
                self.assertEqual(figures.signal_window(kept, stretch), window)
                shown = style.padded(window)
                self.assertEqual(records.cut(kept, *shown).samples, records.cut(run, *shown).samples)
                self.assertEqual(records.cut(kept, *shown).signal, records.cut(run, *shown).signal)
                # and it holds no row beyond the detail's stretch and its room.
                low, high = style.padded(stretch)
                held = [t for rows in (kept.samples, kept.signal) for series in rows.values() for t in series.times]
                self.assertTrue(all(low - 1e-9 <= t <= high + 1e-9 for t in held), (low, high))
                # No channel has more samples in the window than the bound.
                part = records.cut(run, *window)
                self.assertTrue(all(len(s.times) <= BOUND + 1 for s in part.samples.values()),
                                {k: len(s.times) for k, s in part.samples.items()})
                overview = [(round(s.start * 1e3, 1), round(s.end * 1e3, 1), s.kind)
                            for s in figures.overview_spans(run)]
                self.assertEqual(len(overview), len(spans), overview)
                for got, expected in zip(overview, spans):
                    self.assertEqual(got[2], expected[2], overview)
                    self.assertAlmostEqual(got[0], expected[0], delta=0.1, msg=overview)
                    self.assertAlmostEqual(got[1], expected[1], delta=0.1, msg=overview)
                # The picture of each draws.
                picture = os.path.join(folder, "run.png")
                done = subprocess.run([SCRIPT, folder, "-o", picture], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_page(self):
        # Two channels with their signal, and a stretch asked for: the page
        # holds a trace of each channel's signal and of its samples, every
        # sample, the figures that --figures prints, and opens on the stretch.
        rows = [r for c in (0, 3) for r in samples(0, 10, channel=c) + samples(20, 10, channel=c)]
        rows += [f"{t / 1e5:.9f},0,{c},{t / 1e3:.9g},signal" for c in (0, 3) for t in range(0, 3000, 2)]
        folder = self.write_run(GOOD_TIMELINE, tap_text(rows))
        page = os.path.join(folder, "run.html")
        done = subprocess.run([SCRIPT, folder, "-o", page, "--figures", "--from", "0.01", "--to", "0.02"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        printed = dict(line.split(" ", 1) for line in done.stdout.splitlines())
        with open(page, encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn("<script src", text)
        figure = json.loads(re.search(r"^const figure = (.*);$", text, re.M).group(1))
        held = json.loads(re.search(r"^const rows = (.*);$", text, re.M).group(1))
        names = [t.get("name") for t in figure["data"]]
        for channel in (0, 3):
            for what, count in (("signal", 1500), ("samples", 20)):
                name = f"board 0 channel {channel}: the {what}"
                self.assertEqual(names.count(name), 1, names)
                index = names.index(name)
                [row] = [r for r in held if r["trace"] == index]
                times = base64.b64decode(row["times"])
                self.assertEqual(len(times) // 8, count, name)
                if what == "samples":
                    self.assertEqual(list(struct.unpack(f"<{count}d", times)),
                                     [round(t * 1e-3, 9) for t in list(range(10)) + list(range(20, 30))])
        table = dict(re.findall(r"<tr><td>([^<]*)</td><td>([^<]*)</td></tr>", text))
        expected = {label: printed[name] for name, label in figures.FIGURE_LABELS.items()}
        self.assertEqual({k: v for k, v in table.items()}, {k.replace("'", "&#x27;"): v for k, v in expected.items()})
        opening = figure["layout"]["xaxis3"]["range"]
        self.assertTrue(opening[0] < 0.01 < 0.02 < opening[1] and opening[1] - opening[0] < 0.011, opening)

    def test_page_thinned(self):
        # A page of a run with more samples than it holds per channel: every
        # sample of its opening stretch, an even share of the rest, the same
        # figures as the whole run's, and a note saying so.
        # 307 samples 1 ms apart, the stretch 100 to 200 ms with its room of
        # 3 ms on each side: 107 samples there, 200 outside, one in two held.
        folder = self.write_run(GOOD_TIMELINE, tap_text(samples(0, 307)))
        options = command.parse([folder, "-o", os.path.join(folder, "run.html"), "--from", "0.1", "--to", "0.2"])
        whole = records.read_run([folder])
        with mock.patch.object(command, "PAGE_SAMPLES", 100):
            held = records.read_run([folder], command.rows_kept(options))
        times = held.samples[(0, 0)].times
        inside = [t for t in times if 0.097 <= t <= 0.203]
        self.assertEqual(inside, [t for t in whole.samples[(0, 0)].times if 0.097 <= t <= 0.203])
        self.assertEqual(len(inside), 107)
        outside = [t for t in times if t not in inside]
        self.assertEqual((len(outside), held.thinning[(0, 0)]), (100, 2))
        self.assertEqual({round((b - a) * 1e3) for a, b in zip(outside, outside[1:]) if b < 0.1 or a > 0.2}, {2})
        self.assertEqual(figures.figures(held), figures.figures(whole))
        self.assertIn("The samples are drawn from 207 of the 307 the tap holds", page.page_text(held, (0.1, 0.2)))
        self.assertIn("The samples are all drawn.", page.page_text(whole, (0.1, 0.2)))

    def test_page_call_list_capped(self):
        # A run of more calls than the page lists: every failed call, the
        # first of the others up to the cap, and words that say so.
        events = names("quillet") + passes(4) + [call("Qlem_StartAI", 200, 0.05, status=0x302),
                                                 call("Qlem_StopAI", 300, 0.05, status=0x303)]
        run = records.read_run([self.write_run(timeline_text(events), GOOD_TAP)])
        with mock.patch.object(page, "CALL_LIST_MOST", 5):
            listed, note = page.call_list(run)
        self.assertEqual([(row[0], row[4]) for row in listed["rows"]],
                         [(c.start, c.status) for c in run.calls[:3]] + [(0.2, 0x302), (0.3, 0x303)])
        self.assertEqual(note, "Listed: 5 of the run's 16 calls, every failed one and the first 3 of the others.")
        self.assertEqual(page.call_list(run)[1], "Every one of the run's 16 calls is listed.")

    def test_whole_run_lane_is_the_colour_of_its_time(self):
        # 3000 passes of 30 ms in a picture 1300 px wide: each pixel of the
        # overview's lane holds calls of all three operations. The one that
        # takes the time fills the lane, a fetch or (a slow stop) a stop.
        def crowded(fetch_ms, stop_ms):
            events = [call("Qlem_OpenDriver", 0, 1)]
            for i in range(3000):
                start = 10 + i * 30.0
                events += [call("Qlem_StartAI", start, 0.05), call("Qlem_GetAIBuffer", start + 0.1, fetch_ms),
                           call("Qlem_StopAI", start + 0.2 + fetch_ms, stop_ms)]
            return events
        cases = [("the fetches wait", crowded(20, 0.005), "Qlem_GetAIBuffer"),
                 ("the stops wait", crowded(0.005, 20), "Qlem_StopAI")]
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from PIL import Image
        from runview import picture
        for what, events, wanted in cases:
            with self.subTest(what):
                run = records.read_run([self.write_run(timeline_text(names("quillet") + events), GOOD_TAP)])
                self.assertEqual(style.drawing_order(run.calls)[-1], wanted, "the page draws it last")
                fig = plt.figure(figsize=(13, 2))
                ax = fig.add_subplot()
                picture.draw_overview(ax, run, run.tids(), (0, 1), {})
                buffer = io.BytesIO()
                fig.savefig(buffer, dpi=100, format="png")
                fig.canvas.draw()
                span = run.span()
                x0, y = ax.transData.transform((span[0] + 1, 0))
                x1, _ = ax.transData.transform((span[1] - 1, 0))
                plt.close(fig)
                image = Image.open(buffer).convert("RGB")
                row = int(image.height - y)
                colours = collections.Counter(image.getpixel((x, row)) for x in range(int(x0), int(x1)))
                hex_text = style.call_colour(wanted)
                colour = tuple(int(hex_text[i:i + 2], 16) for i in (1, 3, 5))
                self.assertGreater(colours[colour], 0.9 * sum(colours.values()), colours.most_common(3))

    def test_failure_at_the_end_in_the_picture(self):
        # The only fetch fails as the run ends, before any sample: the label
        # names the call, its status and what it means, inside the detail's
        # plot; the empty signal panel says that nothing was delivered.
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.figure
        import matplotlib.pyplot as plt
        from runview import picture
        events = names("quillet") + [call("Qlem_OpenDriver", 0, 1), call("Qlem_ConfigAI", 1500, 0.1),
                                     call("Qlem_StartAI", 1600, 0.05), fetch(1600.1, 0.02, 100, status=0x306)]
        run = records.read_run([self.write_run(timeline_text(events), tap_text([]))])
        kept = []
        with mock.patch.object(plt, "close", kept.append):
            picture.draw_run(run, figures.detail_stretch(run), io.BytesIO())
        fig = [f for f in kept if isinstance(f, matplotlib.figure.Figure)][-1]
        renderer = fig.canvas.get_renderer()
        overview, lanes, signal = fig.axes[:3]
        labels = [t for t in lanes.texts if "failed" in t.get_text()]
        self.assertEqual([t.get_text() for t in labels],
                         ["Qlem_GetAIBuffer failed: status 0x0306\n(overrun: the unread samples outgrew the buffer)"])
        box, inside = labels[0].get_window_extent(renderer), lanes.get_window_extent(renderer)
        self.assertTrue(inside.x0 <= box.x0 and box.x1 <= inside.x1, (box, inside))
        self.assertIn(style.NOTHING_DELIVERED, [t.get_text() for t in signal.texts])
        self.assertEqual(list(signal.get_yticks()), [])
        plt.close(fig)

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
