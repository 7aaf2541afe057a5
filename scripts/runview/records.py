"""The reader of a run's files: the timeline (timeline.json, one trace event
a line), the tap (tap.csv, every sample delivered and the signal that was
there) and the text trace (trace.txt). Times are in seconds from the start
of the first driver call, as the driver writes them.

A missing, empty, binary (a NUL byte) or malformed file raises InputError
(its text is "FILE:LINE: what"), and so does one that the driver never
writes: a timeline whose first event does not name the process (a trace of
another program's making) or that holds no event, an event
whose fields are of the wrong kind or whose duration is negative, the same
event twice (a file written twice), a sample not after the one before it on
its channel; and too little memory to read a file. A last line cut short,
as a killed run leaves it, gets a warning and the file is read up to its
last whole line. Volts that are not a finite number get a warning naming
the first such row; they are kept as nan (a gap in a drawn line) and listed
in Run.nonfinite, so that the pictures mark where they were. Each warning
is also kept in Run.warnings, which the picture and the page list.
"""
import bisect
import csv
import json
import math
import os
import re
import sys
from typing import NamedTuple

from .channel import Channel, of_times

TAP_HEADER = ["time_s", "board", "channel", "volts", "source"]
FETCHES = ("Qlem_GetAIBuffer", "Qlem_PollAI")
STARTS = ("Qlem_StartAI", "Qlem_StartScanAI")
# The calls that make up a dialog program's pass, and the console program's
# acquisition from its start to its stop.
PASS_CALLS = STARTS + FETCHES + ("Qlem_StopAI",)


class InputError(Exception):
    """A file that cannot be read as it should: the file, its line, what."""

    def __init__(self, path, line, what):
        super().__init__(f"{path}:{line}: {what}" if line else f"{path}: {what}")


class Call(NamedTuple):
    tid: int
    name: str
    start: float
    duration: float
    status: int
    args: dict

    @property
    def end(self):
        return self.start + self.duration


class Callback(NamedTuple):
    tid: int
    start: float
    duration: float
    due: float
    block: int

    @property
    def end(self):
        return self.start + self.duration


class Due(NamedTuple):
    tid: int
    time: float


class Loss(NamedTuple):
    """A stretch of the run whose records did not reach one of the driver's
    files ("timeline" or "tap"), from the first record lost to the last, for
    the system's reason (a disk full, a file that could not be created)."""
    file: str
    path: str
    reason: str
    start: float
    end: float
    bytes: int

    def said(self):
        what = "samples" if self.file == "tap" else "events"
        reason = self.reason.rstrip(".")
        reason = reason[:1].lower() + reason[1:]
        return f"the {self.file} lost {what} from {self.start:.3f} s to {self.end:.3f} s: {reason}"


class Drop(NamedTuple):
    """Records that the driver dropped, its queue full, since the last it
    wrote: from `time` (the first of them) on. The `samples` of the fetches
    among them were delivered to the program but have no rows in the tap."""
    time: float
    records: int
    samples: int
    line: int


class NonFinite(NamedTuple):
    """A row of the tap whose volts are not a finite number (inf or nan)."""
    key: tuple      # (board, channel)
    time: float
    source: str     # "program" or "signal"
    text: str       # the volts as written
    line: int


class ReadWarning(NamedTuple):
    """A warning said while reading a file: at its line, or of the whole
    file (line None)."""
    path: str
    line: int | None
    what: str

    def said(self):
        """The warning with the file's name alone, for a picture or a page."""
        at = f":{self.line}" if self.line is not None else ""
        return f"{os.path.basename(self.path)}{at}: {self.what}"


class Series(NamedTuple):
    """One board and channel's rows of the tap, in the order of their times."""
    times: list
    volts: list


class Run:
    """The events of a timeline and the rows of a tap."""

    def __init__(self):
        self.name = ""
        self.threads = {}   # tid -> its name
        self.calls = []     # Call, in the order of their starts
        self.callbacks = [] # Callback, in the order of their starts
        self.dues = []      # Due
        self.samples = {}   # (board, channel) -> Series of the samples the program got (those kept)
        self.channels = {}  # (board, channel) -> channel.Channel: its count, period and blocks, of every sample
        self.thinning = {}  # (board, channel) -> one in so many of its samples outside the detail kept
        self.signal = {}    # (board, channel) -> Series of the signal that was there
        self.main = None    # the main thread's tid
        self.losses = []    # Loss: what the driver could not write to its files
        self.nonfinite = [] # NonFinite: the tap's rows whose volts are not a finite number
        self.drops = []     # Drop: records the driver dropped, its queue full
        self.counted = 0    # the driver's last "samples delivered" count (dropped ones left out)
        self.origin = None  # the origin's date and time (UTC, ISO 8601), where the timeline gives it
        self.warnings = []  # ReadWarning: what reading its files warned of, in order

    def main_calls(self):
        return [c for c in self.calls if c.tid == self.main]

    def tids(self):
        """The threads that made calls or callbacks, the main thread first."""
        found = {c.tid for c in self.calls} | {c.tid for c in self.callbacks}
        return sorted(found, key=lambda t: (t != self.main, t))

    def thread_name(self, tid):
        return self.threads.get(tid, f"thread {tid}")

    def span(self):
        """From the first call's start (or sample) to the last call's end (or sample)."""
        times = [c.start for c in self.calls[:1]] + [max((c.end for c in self.calls), default=None)]
        times += [c.end for c in self.callbacks[-1:]]
        for channel in self.channels.values():
            times += [channel.first, channel.last]
        times = [t for t in times if t is not None]
        return (min(times), max(times)) if times else (0.0, 1.0)


# Every warning said while reading, in order: the picture and the page show
# those of the run they draw (Run.warnings), so that neither is read as a
# whole run's when it is not.
WARNINGS = []


def warn(path, line, what):
    WARNINGS.append(ReadWarning(path, line, what))
    print(f"timeline: {path}:{line}: {what}", file=sys.stderr)


def cut_short(path, line):
    warn(path, line, "the file ends inside an event (a killed run?); drawn up to the last whole event")


def read_lines(path):
    """The file's lines with their numbers, and whether its last line ends."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise InputError(path, 0, f"cannot be read ({e.strerror})")
    if not data.strip():
        raise InputError(path, 1, "the file is empty")
    if b"\0" in data:
        raise InputError(path, data[:data.index(b"\0")].count(b"\n") + 1, "a NUL byte: a binary file, not a timeline")
    lines = data.decode("utf-8", errors="replace").split("\n")
    ended = lines[-1] == ""
    if ended:
        lines.pop()
    return [(n, line.rstrip("\r")) for n, line in enumerate(lines, 1)], ended


def read_timeline(path, run):
    lines, ended = read_lines(path)
    if lines[0][1].strip() != "[":
        raise InputError(path, 1, 'the file does not start with "["')
    seen = {}  # each event's text -> its line: the driver writes no event twice
    cut = False
    for i, (n, line) in enumerate(lines[1:], 1):
        last = i == len(lines) - 1
        text = line.strip()
        if text in ("", "]"):
            continue
        if text.endswith("]"):
            text = text[:-1].rstrip()
        if text.endswith(","):
            text = text[:-1]
        try:
            event = json.loads(text)
        except (ValueError, RecursionError):
            if last and not ended:
                cut_short(path, n)
                cut = True
                break
            raise InputError(path, n, "not a JSON event")
        if not isinstance(event, dict) or not isinstance(event.get("ph"), str):
            raise InputError(path, n, "not an event (an object with \"ph\")")
        # The driver's first event names the process: a trace of another
        # program's making starts otherwise.
        if not seen and not (event.get("ph") == "M" and event.get("name") == "process_name"):
            raise InputError(path, n, "not a timeline of the simulated driver: its first event does not name "
                                      "the process")
        twin = seen.setdefault(text, n)
        if twin != n:
            raise InputError(path, n, f"the same event as line {twin} (a file written twice?)")
        try:
            add_event(run, event, n)
        except FieldError as e:
            raise InputError(path, n, f"a \"{event['ph']}\" event whose {e}")
        except (KeyError, TypeError, ValueError, AttributeError):
            raise InputError(path, n, f"a \"{event['ph']}\" event without its fields")
    if not seen and not cut:
        raise InputError(path, lines[-1][0], "no event: the driver's timeline starts with the process's name")
    run.calls.sort(key=lambda c: c.start)
    run.callbacks.sort(key=lambda c: c.start)
    run.dues.sort(key=lambda d: d.time)
    run.drops.sort(key=lambda d: d.time)
    if run.drops:
        records, samples = sum(d.records for d in run.drops), sum(d.samples for d in run.drops)
        warn(path, run.drops[0].line, f"the driver dropped {records} records ({samples} samples) from "
                                      f"{run.drops[0].time:.3f} s on, its queue full; their samples count as "
                                      f"delivered, not recorded")


class FieldError(ValueError):
    """An event's field of the wrong kind: its text says which and how."""


def whole(fields, name):
    """A field that must be a whole number (a thread id, a status, a count)."""
    value = fields[name]
    if isinstance(value, bool) or not isinstance(value, int):
        raise FieldError(f'"{name}" is not a whole number')
    return value


def seconds(fields, name):
    """A field of microseconds (a time or a duration), in seconds."""
    value = fields[name]
    try:
        if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value / 1e6):
            raise OverflowError
    except OverflowError:  # also an integer too large for a float
        raise FieldError(f'"{name}" is not a number of microseconds')
    return value / 1e6


def duration(fields, name):
    value = seconds(fields, name)
    if value < 0:
        raise FieldError(f'"{name}" is negative')
    return value


def arguments(event):
    args = event.get("args", {})
    if not isinstance(args, dict):
        raise FieldError('"args" is not an object')
    return args


def add_event(run, event, line):
    ph, name, args = event["ph"], event.get("name"), arguments(event)
    if ph == "M" and name == "process_name":
        run.name = str(args["name"])
    elif ph == "M" and name == "origin":
        run.origin = str(args["utc"])
    elif ph == "M" and name == "thread_name":
        run.threads[whole(event, "tid")] = str(args["name"])
        if args["name"] == "main":
            run.main = event["tid"]
    elif ph == "X" and event.get("cat") == "call":
        run.calls.append(Call(whole(event, "tid"), str(name), seconds(event, "ts"), duration(event, "dur"),
                              whole(args, "status"), dict(args)))
    elif ph == "X" and event.get("cat") == "callback":
        run.callbacks.append(Callback(whole(event, "tid"), seconds(event, "ts"), duration(event, "dur"),
                                      seconds(args, "due"), whole(args, "block") if "block" in args else 0))
    elif ph == "i" and name == "due":
        run.dues.append(Due(whole(event, "tid"), seconds(event, "ts")))
    elif ph == "C" and name == "samples delivered":
        run.counted = max(run.counted, whole(args, "samples"))
    elif ph == "i" and name == "records dropped":
        run.drops.append(Drop(seconds(event, "ts"), whole(args, "records"), whole(args, "samples"), line))
    elif ph == "i" and name == "write failed":
        run.losses.append(Loss(str(args["file"]), str(args["path"]), str(args["reason"]), seconds(event, "ts"),
                               seconds(args, "until"), whole(args, "bytes") if "bytes" in args else 0))


def stream_lines(path):
    """The file's lines one at a time, as (number, text, last, ended):
    whether it is the last line and whether it ends with a line break. A
    tap of a long run holds millions of lines; none is kept after it is read."""
    try:
        f = open(path, "rb")
    except OSError as e:
        raise InputError(path, 0, f"cannot be read ({e.strerror})")
    with f:
        held = None
        for n, raw in enumerate(f, 1):
            if held is not None:
                yield held + (False, True)
            if b"\0" in raw:
                raise InputError(path, n, "a NUL byte: a binary file, not a tap")
            held = (n, raw.decode("utf-8", errors="replace").rstrip("\n").rstrip("\r"))
            ended = raw.endswith(b"\n")
        if held is None:
            raise InputError(path, 1, "the file is empty")
        yield held + (True, ended)


def read_tap(path, run, keep=None):
    """Reads the tap into the run: each channel's Channel, and the rows that
    `keep` (a channel.Keep) takes, or every row without one."""
    lines = stream_lines(path)
    current = [1, "", False, True]  # the line that the csv reader reads now

    def texts():
        for line in lines:
            current[:] = line
            yield line[1]

    # The csv module reads the rows, one a line: without quoting, a row
    # never runs on into the next line.
    rows = csv.reader(texts(), quoting=csv.QUOTE_NONE)
    if tap_fields(path, 1, rows) != TAP_HEADER:
        raise InputError(path, 1, f'the header is not "{",".join(TAP_HEADER)}"')
    found = {"program": {}, "signal": {}}
    channels = {}
    nonfinite, first_nonfinite = 0, None
    while True:
        try:
            fields = tap_fields(path, current[0] + 1, rows)
        except StopIteration:
            break
        n, _, last, ended = current
        try:
            time, key, volts, source = tap_row(path, n, fields)
        except InputError:
            if last and not ended:
                if not tap_losses(run):  # a write that failed, said below, explains it
                    cut_short(path, n)
                break
            raise
        series = found[source].get(key)
        if series is None:
            series = found[source][key] = Series([], [])
        if source == "program":
            channel = channels.get(key) or channels.setdefault(key, Channel())
            if channel.last is not None and time <= channel.last:
                raise InputError(path, n, f"a sample at {time:.9f} s, not after the one before it on "
                                          f"board {key[0]} channel {key[1]} ({channel.last:.9f} s): rows out of "
                                          f"time order")
            channel.add(time)
        taken = keep is None or keep.takes(key, time, source)
        if not math.isfinite(volts):
            # Kept as a gap in the drawn line, and marked where it was.
            nonfinite += 1
            first_nonfinite = first_nonfinite or (n, fields[3])
            if taken:
                run.nonfinite.append(NonFinite(key, time, source, fields[3], n))
            volts = math.nan
        if taken == "thin":
            keep.thinned_of(key).add(time, volts)
        elif taken:
            series.times.append(time)
            series.volts.append(volts)
    for key, thinned in (keep.thinned.items() if keep else ()):
        series = found["program"][key]
        pairs = sorted(zip(series.times + thinned.times, series.volts + thinned.volts))
        found["program"][key] = Series([t for t, _ in pairs], [v for _, v in pairs])
        run.thinning[key] = thinned.step
    run.samples = found["program"]
    run.channels = channels
    place_steps(path, channels)
    if nonfinite:
        warn(path, first_nonfinite[0], f"volts that are not a finite number ({first_nonfinite[1]}), in {nonfinite} "
                                       f"row{'s' if nonfinite > 1 else ''} from here on; marked in the picture "
                                       f"and the page where they were")
    # The signal's rows are drawn as a line: in the order of their times, each once.
    for key, series in found["signal"].items():
        if all(a < b for a, b in zip(series.times, series.times[1:])):
            run.signal[key] = series
            continue
        pairs = sorted(set(zip(series.times, series.volts)))
        run.signal[key] = Series([t for t, _ in pairs], [v for _, v in pairs])
    if channels and not found["signal"] and not tap_losses(run):
        warn(path, current[0], "no signal rows (the driver was not closed?); the samples are drawn alone")


def place_steps(path, channels):
    """Finishes each channel (its period and blocks); where a step length
    that breaks blocks was seen too often for its places to be kept, a
    second look at the tap's rows finds them."""
    wanted = {key: steps for key, channel in channels.items() for steps in [channel.unplaced()] if steps}
    if wanted:
        last = {}
        with open(path, "rb") as f:
            next(f)
            for raw in f:
                fields = raw.split(b",")
                # The rows were checked by the first reading; a last row cut short is passed over.
                if len(fields) != 5 or fields[4].strip() != b"program":
                    continue
                time, key = float(fields[0]), (int(fields[1]), int(fields[2]))
                before = last.get(key)
                if key in wanted and before is not None and round((time - before) * 1e9) in wanted[key]:
                    channels[key].place([(before, time)])
                last[key] = time
    for channel in channels.values():
        channel.finish()


def tap_losses(run):
    return [loss for loss in run.losses if loss.file == "tap"]


def tap_fields(path, n, rows):
    """The next row's fields (StopIteration after the last one)."""
    try:
        return next(rows)
    except csv.Error:  # a carriage return within a line: no row of the tap holds one
        raise InputError(path, n, "not a row of the tap (a carriage return within it)")


def tap_row(path, n, fields):
    """One row of the tap: its time, (board, channel), volts and source."""
    if len(fields) != 5:
        raise InputError(path, n, f"{len(fields)} fields, not 5")
    try:
        time, board, channel, volts = float(fields[0]), int(fields[1]), int(fields[2]), float(fields[3])
    except ValueError:
        raise InputError(path, n, "a field that is not a number")
    if not (math.isfinite(time) and time >= 0):
        raise InputError(path, n, "a time that is not a number of seconds")
    if fields[4] not in ("program", "signal"):
        raise InputError(path, n, f'the source "{fields[4]}" is neither "program" nor "signal"')
    return time, (board, channel), volts, fields[4]


def run_files(paths):
    """The files of a run given as folders or files: the timeline first
    (what it says of the tap's losses explains the tap), then the tap."""
    files = []
    for path in paths:
        if os.path.isdir(path):
            files += [os.path.join(path, "timeline.json"), os.path.join(path, "tap.csv")]
        else:
            files.append(path)
    return sorted(files, key=lambda path: path.endswith(".csv"))


def read_run(paths, keep=None):
    """A run from a folder or its files (.json: the timeline, .csv: the tap).
    `keep(run)`, given the run with its timeline read, says which of the
    tap's rows to keep (a channel.Keep); without it every row is kept."""
    run = Run()
    said_before = len(WARNINGS)
    for path in run_files(paths):
        short = False
        try:
            if path.endswith(".csv"):
                read_tap(path, run, keep and keep(run))
            else:
                read_timeline(path, run)
        except MemoryError:
            short = True
        # Raised out here, once what the failed reading held is let go.
        if short:
            run = None
            raise InputError(path, 0, "too little memory to read it")
    for loss in run.losses:
        WARNINGS.append(ReadWarning(loss.path, None, loss.said()))
        print(f"timeline: {loss.path}: {loss.said()}", file=sys.stderr)
    run.warnings = WARNINGS[said_before:]
    if run.main is None and run.calls:
        run.main = run.calls[0].tid
    if not run.name:
        run.name = os.path.basename(os.path.normpath(paths[0]))
    return run


# The text trace: "12.345 Qlem_StopAI(0) = 0" for a call (the time it
# returned, in milliseconds since the trace was opened) and
# "655.183 callback(0) block=1 due=655.179" before each callback.
class TraceCall(NamedTuple):
    time_ms: float
    name: str
    args: str
    status: int


class TraceCallback(NamedTuple):
    time_ms: float
    board: int
    block: int
    due_ms: float


TRACE_CALL = re.compile(r"^(\d+\.\d{3}) (Qlem_\w+)\((.*)\) = (\d+)$")
TRACE_CALLBACK = re.compile(r"^(\d+\.\d{3}) callback\((\d+)\) block=(\d+) due=(\d+\.\d{3})$")


def read_trace(path):
    """The trace's calls and callbacks in the order written; other lines (a
    board file's messages, a line cut short) are left out."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            call = TRACE_CALL.match(line)
            if call:
                entries.append(TraceCall(float(call[1]), call[2], call[3], int(call[4])))
                continue
            callback = TRACE_CALLBACK.match(line)
            if callback:
                entries.append(TraceCallback(float(callback[1]), int(callback[2]), int(callback[3]),
                                             float(callback[4])))
    return entries


def cut(run, start, end):
    """A copy of the run with the calls, callbacks, due times and rows that
    begin between `start` and `end` seconds."""
    inside = lambda t: start <= t <= end
    part = Run()
    part.name, part.threads, part.main = run.name, run.threads, run.main
    part.calls = [c for c in run.calls if inside(c.start)]
    part.callbacks = [c for c in run.callbacks if inside(c.start)]
    part.dues = [d for d in run.dues if inside(d.time)]
    part.nonfinite = [r for r in run.nonfinite if inside(r.time)]
    part.drops = [d for d in run.drops if inside(d.time)]
    for source, target in ((run.samples, part.samples), (run.signal, part.signal)):
        for key, series in source.items():
            low, high = bisect.bisect_left(series.times, start), bisect.bisect_right(series.times, end)
            if high > low:
                target[key] = Series(series.times[low:high], series.volts[low:high])
    part.channels = {key: of_times(series.times) for key, series in part.samples.items()}
    return part


def overlapping(run, start, end):
    """A copy of the run's calls, callbacks and due times that reach into
    `start` to `end` seconds (its rows left out)."""
    part = Run()
    part.name, part.threads, part.main = run.name, run.threads, run.main
    part.calls = [c for c in run.calls if c.start <= end and c.end >= start]
    part.callbacks = [c for c in run.callbacks if c.start <= end and c.end >= start]
    part.dues = [d for d in run.dues if start <= d.time <= end]
    return part


def shift(run, by):
    """The run with its times made `by` seconds earlier."""
    run.calls = [c._replace(start=c.start - by) for c in run.calls]
    run.callbacks = [c._replace(start=c.start - by, due=c.due - by) for c in run.callbacks]
    run.dues = [d._replace(time=d.time - by) for d in run.dues]
    run.nonfinite = [r._replace(time=r.time - by) for r in run.nonfinite]
    run.drops = [d._replace(time=d.time - by) for d in run.drops]
    for rows in (run.samples, run.signal):
        for key, series in rows.items():
            rows[key] = Series([t - by for t in series.times], series.volts)
    run.channels = {key: of_times(series.times) for key, series in run.samples.items()}
    return run


def first_sample(run):
    return min((series.times[0] for series in run.samples.values()), default=0.0)
