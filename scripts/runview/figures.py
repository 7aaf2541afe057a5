"""The run's figures, what its main thread was doing between its calls, and
the stretch of it that a detail shows when none is asked for, and the
window of that stretch that the signal panel shows.

The figures, from the timeline and the tap alone ("n/a", None here, where a
figure does not apply):
  sample period  per (board, channel): the median step between its
                 successive delivered samples (to the nanosecond, made as the
                 tap is read: channel.py)
  block          a run of one channel's delivered samples whose steps are at
                 most 1.5 sample periods; it spans from its first sample to
                 its last plus one period
  dropped        the stretch of a channel where samples lay that the
                 program got but the tap has no rows of: the driver's queue
                 was full and it dropped them, or its write of the tap
                 failed (dropped_stretches below)
  coverage       the sum of the blocks' and dropped stretches' spans / the
                 time from the first one's start to the last one's end, all
                 channels summed: a dropped sample was delivered
  passes/s       (fetches on the main thread - 1) / the time from the first
                 one's start to the last one's (a fetch: Qlem_GetAIBuffer or
                 Qlem_PollAI, each one block of a dialog's pass)
  callbacks/s    the same for the callbacks on the event threads
  gap            from one block's (or dropped stretch's) end to the next
                 one's start, per channel: the mean and the worst
  lateness       a callback's start minus its block's due time: the median,
                 the 99th percentile and the worst
  waiting share  the time inside driver calls on the main thread / the time
                 from the start of its first fetch to the end of its last;
                 the program's own share is the rest
  samples        delivered: every sample the program got, the tap's rows
                 (or the driver's count, where a failed write lost rows)
                 and the dropped ones; dropped: those without tap rows
Every median and percentile is the nearest rank (percentile below).
"""
import bisect
import math
import statistics
from typing import NamedTuple

from .records import FETCHES, PASS_CALLS, STARTS

# The programs that talk to their user in a console: their time without an
# acquisition is spent at a prompt, a dialog program's in an idle dialog.
CONSOLE_PROGRAMS = ("dravik",)


def percentile(values, share):
    """The nearest-rank percentile: the smallest value with at least `share`
    of the values at or below it (share 0.5: the median)."""
    values = sorted(values)
    return values[max(0, math.ceil(share * len(values)) - 1)]


def dropped_stretches(run):
    """Where each channel's dropped samples lay: (board, channel) -> a list
    of (start, end) seconds. A drop's samples are shared alike among the
    tap's channels (a scan's fetch holds each of its channels alike); a
    channel's share spans share x its sample period. It lies in that
    channel's gap that began last before the drop's time, as the samples of
    the first fetch dropped were acquired before it: from where the gap
    began or one span before the drop, whichever is later, and no further
    than the gap's end. A later drop in the same gap follows the one
    before."""
    found = {}
    placed = [(drop.time, drop.samples) for drop in run.drops] + unwritten_fetches(run)
    if not placed:  # the usual run: nothing to place, and no time spent on it
        return found
    for key, channel in run.channels.items():
        period = channel.period
        if period is None:  # a lone sample: no stretch to measure a share by
            continue
        recorded = channel.blocks
        # The gaps before the first block, between the blocks and after the last.
        gaps = ([(-math.inf, recorded[0][0])] + [(a[1], b[0]) for a, b in zip(recorded, recorded[1:])]
                + [(recorded[-1][1], math.inf)])
        starts = [start for start, _ in gaps]
        reached = {}  # a gap's index -> where its stretches end so far
        stretches = []
        for time, count in sorted(placed):
            span = count / len(run.channels) * period
            index = bisect.bisect_right(starts, time) - 1
            begin, end = gaps[index]
            start = max(begin, time - span, reached.get(index, -math.inf))
            stop = min(end, start + span)
            if stop > start:
                stretches.append((start, stop))
                reached[index] = stop
        if stretches:
            found[key] = stretches
    return found


def unwritten_fetches(run):
    """The fetches whose tap rows a failed write of the tap lost, as (time,
    samples): each successful fetch that ended within a loss, which runs
    from its first record's time to its last one's. They are placed as the
    driver's drops are, before the fetch's end."""
    losses = [loss for loss in run.losses if loss.file == "tap"]
    if not losses:
        return []
    slack = 1e-6  # the timeline's stamps are rounded to 0.1 us
    return [(c.end, int(c.args.get("count", 0))) for c in run.calls
            if c.name in FETCHES and c.status == 0 and isinstance(c.args.get("count"), int)
            and any(loss.start - slack <= c.end <= loss.end + slack for loss in losses)]


def dropped_spans(run):
    """The dropped stretches of all channels, merged: (start, end) seconds."""
    merged = []
    for start, end in sorted(s for stretches in dropped_stretches(run).values() for s in stretches):
        if merged and start <= merged[-1][1]:
            merged[-1] = (merged[-1][0], max(merged[-1][1], end))
        else:
            merged.append((start, end))
    return merged


def rate(starts):
    starts = sorted(starts)
    if len(starts) < 2 or starts[-1] <= starts[0]:
        return None
    return (len(starts) - 1) / (starts[-1] - starts[0])


FIGURE_LABELS = {
    "coverage": "coverage", "passes_per_s": "passes/s", "callbacks_per_s": "callbacks/s",
    "gap_mean_ms": "gap mean (ms)", "gap_worst_ms": "gap worst (ms)",
    "lateness_median_ms": "lateness median (ms)", "lateness_p99_ms": "lateness p99 (ms)",
    "lateness_worst_ms": "lateness worst (ms)", "waiting_share": "waiting for the driver",
    "own_share": "program's own time", "samples_delivered": "samples delivered",
    "samples_dropped": "of them dropped (no tap rows)",
}


def figures(run):
    """The run's figures by name (the keys of FIGURE_LABELS); None where one
    does not apply."""
    covered = spanned = 0.0
    gaps = []
    dropped = dropped_stretches(run)
    for key, channel in run.channels.items():
        found = sorted(channel.blocks + dropped.get(key, []))
        if found:
            covered += sum(end - start for start, end in found)
            spanned += found[-1][1] - found[0][0]
            # A dropped stretch that fills a gap leaves none: at most a
            # rounding of the times, far below the half period a gap has.
            half = channel.period / 2
            gaps += [b[0] - a[1] for a, b in zip(found, found[1:]) if b[0] - a[1] > half]
    recorded = sum(channel.count for channel in run.channels.values())
    samples_dropped = sum(d.samples for d in run.drops)
    main = run.main_calls()
    fetches = [c for c in main if c.name in FETCHES]
    lateness = [c.start - c.due for c in run.callbacks]
    waiting = None
    if fetches:
        first, last = fetches[0].start, fetches[-1].end
        inside = sum(min(c.end, last) - max(c.start, first) for c in main if c.start < last and c.end > first)
        waiting = inside / (last - first) if last > first else None
    ms = lambda v: None if v is None else v * 1e3
    return {
        "coverage": covered / spanned if spanned > 0 else None,
        "passes_per_s": rate(c.start for c in fetches),
        "callbacks_per_s": rate(c.start for c in run.callbacks),
        "gap_mean_ms": ms(statistics.fmean(gaps)) if gaps else None,
        "gap_worst_ms": ms(max(gaps)) if gaps else None,
        "lateness_median_ms": ms(percentile(lateness, 0.5)) if lateness else None,
        "lateness_p99_ms": ms(percentile(lateness, 0.99)) if lateness else None,
        "lateness_worst_ms": ms(max(lateness)) if lateness else None,
        "waiting_share": waiting,
        "own_share": None if waiting is None else 1 - waiting,
        "samples_delivered": max(recorded, run.counted) + samples_dropped,
        "samples_dropped": samples_dropped,
    }


def figure_text(value):
    """A figure as printed: a count whole, a measure to four digits."""
    if value is None:
        return "n/a"
    return str(value) if isinstance(value, int) else f"{value:.4g}"


def figure_table(run):
    """The figures as the pictures and the page show them: (label, text)."""
    return [(FIGURE_LABELS[name], figure_text(value)) for name, value in figures(run).items()]


def figure_lines(run):
    return [f"{name} {figure_text(value)}" for name, value in figures(run).items()]


# --- What the main thread did between its calls ---------------------------

class Span(NamedTuple):
    start: float
    end: float
    kind: str


# What each kind of span is, as the pictures name it.
SPAN_LABELS = {
    "acquiring": "an acquisition runs",
    "own": "main thread between calls: the program's own time (repaint, pump)",
    "polling": "main thread between calls: it counts the callbacks and waits for a key",
    "console": "main thread between calls: the program's own time (its console's text)",
    "prompt": "no acquisition: at a prompt",
    "idle": "no acquisition: an idle dialog",
    "box": "no acquisition: a message box",
}


def is_console(run):
    return run.name in CONSOLE_PROGRAMS or bool(run.callbacks) or any(
        c.name == "Qlem_SetAIEvent" for c in run.calls)


def acquisitions(run):
    """The main thread's acquisitions, each a list of its calls: a run of
    successive pass calls (start, fetch, stop) that fetched a block or during
    which callbacks came. A failed call ends its acquisition."""
    groups, current = [], []
    for c in run.main_calls():
        if c.name in PASS_CALLS:
            current.append(c)
            if c.status != 0:
                groups.append(current)
                current = []
        elif current:
            groups.append(current)
            current = []
    if current:
        groups.append(current)

    def acquired(group):
        start, end = group[0].start, group[-1].end
        return any(c.name in FETCHES for c in group) or any(start <= cb.start <= end for cb in run.callbacks)

    return [g for g in groups if acquired(g)]


def main_spans(run):
    """The main thread's time between two of its calls, each named for what
    the program did then (a kind of SPAN_LABELS)."""
    console = is_console(run)
    inside = {}
    for number, group in enumerate(acquisitions(run)):
        for c in group:
            inside[id(c)] = number
    calls = run.main_calls()
    later_acquisition = [False] * len(calls)
    seen = False
    for i in range(len(calls) - 1, -1, -1):
        later_acquisition[i] = seen
        seen = seen or id(calls[i]) in inside
    spans = []
    for i, (a, b) in enumerate(zip(calls, calls[1:])):
        if b.start <= a.end:
            continue
        same = id(a) in inside and inside.get(id(a)) == inside.get(id(b))
        if a.status != 0 and not console:
            kind = "box"
        elif same:
            kind = "polling" if console else "own"
        elif console:
            kind = "prompt" if later_acquisition[i] else "console"
        else:
            kind = "idle"
        spans.append(Span(a.end, b.start, kind))
    return spans


def overview_spans(run):
    """The whole run in spans: where an acquisition ran, and where none ran
    (what the program did instead)."""
    found = [Span(g[0].start, g[-1].end, "acquiring") for g in acquisitions(run)]
    found += [s for s in main_spans(run) if s.kind in ("prompt", "idle", "box")]
    merged = []
    for span in sorted(found):
        # Only calls lie between two spans of one kind next to each other.
        if merged and merged[-1].kind == span.kind:
            merged[-1] = merged[-1]._replace(end=span.end)
        else:
            merged.append(span)
    return merged


# --- The detail's stretch ---------------------------------------------------

def passes(group):
    """An acquisition's passes that fetched, as lists of calls: a pass begins
    at a start call, or at a fetch where no start began it."""
    found, current = [], None
    for c in group:
        if c.name in STARTS or (c.name in FETCHES and (current is None or current["fetched"])):
            current = {"calls": [], "fetched": False}
            found.append(current)
        if current is not None:
            current["calls"].append(c)
            current["fetched"] = current["fetched"] or c.name in FETCHES
    return [p["calls"] for p in found if p["fetched"]]


# A detail shows this many passes of a dialog program, from its second one,
# and this many callbacks of the console program, from its second one.
DETAIL_PASSES = 4
DETAIL_CALLBACKS = 3


def detail_stretch(run):
    """The (start, end) seconds that show the run best up close: a few
    passes in steady state after the first, a few callbacks, or the failure
    and what followed it; the whole run where there is none of those."""
    return timeline_stretch(run) or run.span()


def timeline_stretch(run):
    """The detail's stretch where the timeline alone gives it (None where it
    is the whole run): the tap is read knowing it."""
    if run.callbacks:
        return callback_stretch(run.callbacks)
    groups = acquisitions(run)
    failed = [g for g in groups if g[-1].status != 0]
    if failed:
        return failure_stretch(run, failed[0])
    if groups:
        return pass_stretch(max(groups, key=lambda g: len(passes(g))))
    return None


def callback_stretch(callbacks):
    """From the end of the first callback's block (the start of the next
    one's) to the end of the last callback shown."""
    if len(callbacks) == 1:
        only = callbacks[0]
        return (min(only.due, only.start), only.end)
    shown = callbacks[1:1 + DETAIL_CALLBACKS]
    return (callbacks[0].due, shown[-1].end)


def pass_stretch(group):
    found = passes(group)
    if not found:
        return (group[0].start, group[-1].end)
    first = 1 if len(found) > 1 else 0
    last = first + DETAIL_PASSES
    end = found[last][0].start if last < len(found) else max(c.end for c in found[-1])
    return (found[first][0].start, end)


def failure_stretch(run, group):
    """The pass before the failing one, the failing pass, and the time until
    the program's next call (a message box) with that call."""
    found = passes(group)
    failing = group[-1]
    if found and found[-1][-1] is failing:  # a failed fetch: its pass is the last one found
        first = found[-2] if len(found) >= 2 else found[-1]
    else:
        first = found[-1] if found else [failing]
    after = [c for c in run.main_calls() if c.start >= failing.end]
    end = after[0].end if after else failing.end
    return (first[0].start, end)


# --- The signal panel's window ----------------------------------------------

# The most samples per channel that the signal panel draws. The panel is
# about 860 pixels wide and a sample's dot about 3.5: up to this many, the
# dots of a channel stand about 1.4 pixels apart or more, and a signal's
# course reads from them (a detail of four passes holds 400 to 500); beyond
# it they merge into a band as tall as the signal.
SIGNAL_SAMPLES = 600


def signal_window(run, stretch, most=SIGNAL_SAMPLES):
    """The (start, end) seconds of the detail's stretch that the signal
    panel shows: the whole stretch where no channel has more than `most`
    samples in it, else a window from the stretch's first sample to where
    one channel has `most` samples in it (it ends at that channel's next
    sample), so that no channel has more."""
    start, end = stretch
    firsts, crowded = [], False
    for series in run.samples.values():
        low, high = bisect.bisect_left(series.times, start), bisect.bisect_right(series.times, end)
        if high > low:
            firsts.append(series.times[low])
        crowded = crowded or high - low > most
    if not crowded:
        return stretch
    begin = min(firsts)
    stop = end
    for series in run.samples.values():
        after = bisect.bisect_left(series.times, begin) + most
        if after < len(series.times):
            stop = min(stop, series.times[after])
    return (begin, stop)
