"""A run's samples as a table: scripts/timeline RUN --samples out.csv.

One row per sample instant (a scan's entries, one of each channel, share a
row) and a column group per board and channel: the volts as the tap wrote
them, the converter's code read back from them, and the reference signal
(the tap's signal rows, before noise) at the sample's own time. A header of
lines that begin with "#" names the run's settings; a CSV reader told that
"#" starts a comment, and a spreadsheet, read the rest as a table.

The tap is read twice, a row at a time: once for its channels, its signal
rows (at most a million a channel, as the driver writes them) and the count
of rows, and once to write them, so memory does not grow with the run. A
run of more rows than a spreadsheet holds is written in parts: out.csv,
out.2.csv, ..., each with the header and at most SPREADSHEET_ROWS lines.
"""
import array
import bisect
import math
import contextlib
import os
import sys

from . import output
from .records import FETCHES, STARTS, InputError

# The most lines a spreadsheet's sheet holds, the header's among them.
SPREADSHEET_ROWS = 1_048_576

# The input ranges by configuration code: (low, high) volts, as the
# simulated driver's table (simulator/Boards.cpp) gives them; a test keeps
# the two alike.
RANGES = [(-10.0, 10.0), (-5.0, 5.0), (-2.5, 2.5), (-1.25, 1.25), (-0.625, 0.625), (-0.3125, 0.3125), (-0.5, 0.5),
          (-0.05, 0.05), (-0.005, 0.005), (-1.0, 1.0), (-0.1, 0.1), (-0.01, 0.01), (-0.001, 0.001), (0.0, 20.0),
          (0.0, 10.0), (0.0, 5.0), (0.0, 2.5), (0.0, 1.25), (0.0, 0.625), (0.0, 1.0), (0.0, 0.1), (0.0, 0.01),
          (0.0, 0.001)]

# The calls that set what a board acquires: its channels, ranges and rate.
SETTING_CALLS = STARTS + ("Qlem_PollAI",)


def range_text(code):
    low, high = RANGES[code]
    return f"code {code} ({low:g} V to {high:+g} V)"


class Settings:
    """What the timeline says of the acquisitions: each board's model and
    resolution, and the range of each (board, channel) from each start on."""

    def __init__(self, run):
        self.models, self.bits = {}, {}
        for c in run.calls:
            if c.name == "Qlem_GetCardInfo" and c.status == 0 and isinstance(c.args.get("board"), int):
                if isinstance(c.args.get("modelName"), str) and c.args["modelName"] != "ptr":
                    self.models[c.args["board"]] = c.args["modelName"]
                if isinstance(c.args.get("bits"), int) and 1 <= c.args["bits"] <= 24:
                    self.bits[c.args["board"]] = c.args["bits"]
        self.starts = [c for c in run.calls if c.name in SETTING_CALLS and c.status == 0]
        # (board, channel) -> the start times and the range codes from each.
        self.ranges = {}
        for c in self.starts:
            for channel, code in self.entries(c):
                times, codes = self.ranges.setdefault((c.args.get("board"), channel), ([], []))
                times.append(c.start)
                codes.append(code)

    @staticmethod
    def entries(call):
        """A start's (channel, range code) pairs; those of a known range."""
        if call.name == "Qlem_StartScanAI":
            channels, configs = call.args.get("channels"), call.args.get("configs")
            pairs = zip(channels, configs) if isinstance(channels, list) and isinstance(configs, list) else []
        else:
            pairs = [(call.args.get("channel"), call.args.get("config"))]
        return [(ch, code) for ch, code in pairs
                if isinstance(ch, int) and isinstance(code, int) and 0 <= code < len(RANGES)]

    def range_at(self, key, time):
        """The range code of a sample: that of the last start before it."""
        found = self.ranges.get(key)
        if not found:
            return None
        at = bisect.bisect_right(found[0], time) - 1
        return found[1][max(at, 0)]

    def code(self, key, time, volts):
        """The converter's code of a sample: (volts - low) / step, the step
        the range's span over 2^bits; None where the timeline does not say."""
        bits, code = self.bits.get(key[0]), self.range_at(key, time)
        if bits is None or code is None or not math.isfinite(volts):
            return None
        low, high = RANGES[code]
        return round((volts - low) / ((high - low) / (1 << bits)))


def header_lines(run, settings, keys, parts):
    """The settings of the run, one "# name: value" a line, without commas."""
    origin = run.origin
    boards = sorted({key[0] for key in keys})
    lines = [f"program: {run.name}"]
    for board in boards:
        bits = settings.bits.get(board)
        lines.append(f"board {board}: {settings.models.get(board, 'model not in the timeline')}; "
                     + (f"{bits} bits" if bits else "resolution not in the timeline (no codes)"))
    ranges, rates = [], []
    for c in settings.starts:
        for text in dict.fromkeys(range_text(code) for _, code in settings.entries(c)):
            if not ranges or ranges[-1][1] != text:
                ranges.append((c.start, text))
        rate = c.args.get("rate") if c.name != "Qlem_PollAI" else "polled by the program (no rate)"
        rate = f"{rate:g} samples/s" if isinstance(rate, (int, float)) else str(rate)
        if not rates or rates[-1][1] != rate:
            rates.append((c.start, rate))
    said = lambda found: "; ".join(text if len(found) == 1 else f"{text} from {t:.6f} s" for t, text in found)
    lines.append(f"range: {said(ranges) or 'not in the timeline'}")
    lines.append(f"rate: {said(rates) or 'not in the timeline'}")
    scans = dict.fromkeys(" ".join(map(str, c.args["channels"])) for c in settings.starts
                          if c.name == "Qlem_StartScanAI" and isinstance(c.args.get("channels"), list))
    lines.append("channels: " + "; ".join(f"board {b} channel {c}" for b, c in keys)
                 + "".join(f" (scan list {scan})" for scan in scans))
    lines.append(f"origin: {origin or 'not in the timeline'} (time_s counts from it: the start of the first "
                 f"driver call)")
    lines.append("units: time_s seconds; _V volts; _code the converter's code (0 to 2^bits - 1); _ref_V volts of "
                 "the signal before noise (linear between the tap's signal rows; empty where it has none)")
    lines.append("time_s: the time of the row's first sample; each column's sample is at its own time (a scan's "
                 "entry c of n is c/n of a sample period after entry 0); block: the fetch that delivered it from 0")
    if parts > 1:
        lines.append(f"part: PART of {parts} (a spreadsheet holds {SPREADSHEET_ROWS} rows)")
    return [f"# {line}".replace(",", ";") for line in lines]


def column_names(keys):
    names = ["time_s", "block"]
    for board, channel in keys:
        stem = f"b{board}c{channel}"
        names += [f"{stem}_V", f"{stem}_code", f"{stem}_ref_V"]
    return names


def tap_rows(path):
    """The tap's rows as (time, key, volts text, source), the header and a
    last row cut short left out (the tap was read whole before: records.py
    refused any other fault)."""
    try:
        f = open(path, "rb")
    except OSError as e:
        raise InputError(path, 0, f"cannot be read ({e.strerror})")
    with f:
        next(f, None)
        for raw in f:
            if not raw.endswith(b"\n"):
                return
            fields = raw.decode("utf-8", "replace").rstrip("\r\n").split(",")
            yield float(fields[0]), (int(fields[1]), int(fields[2])), fields[3], fields[4]


def instants(path, fetches):
    """The program's samples grouped into rows: (block, [(key, time, volts
    text)]). A row ends where its block ends or a channel comes again; the
    block is the fetch that delivered its samples, counted through the
    fetches' counts (a fetch whose rows the tap lacks, its samples dropped,
    is passed where the samples come after its end)."""
    at, left = 0, fetches[0][1] if fetches else 0
    row, block, seen = [], None, set()
    for time, key, volts, source in tap_rows(path):
        if source != "program":
            continue
        while at < len(fetches) and (left <= 0 or time > fetches[at][0] + 1e-6):
            at += 1
            left = fetches[at][1] if at < len(fetches) else 0
        here = at if at < len(fetches) else None
        if row and (key in seen or here != block):
            yield block, row
            row, seen = [], set()
        row.append((key, time, volts))
        seen.add(key)
        block = here
        left -= 1
    if row:
        yield block, row


class Reference:
    """Each channel's signal rows, in the order of their times, to evaluate
    the signal at a sample's time: linear between the two rows around it."""

    def __init__(self):
        self.times, self.volts = {}, {}

    def add(self, key, time, volts):
        self.times.setdefault(key, array.array("d")).append(time)
        self.volts.setdefault(key, array.array("d")).append(volts)

    def finish(self):
        # Rows of several closes may overlap: sorted, each time once.
        for key, times in self.times.items():
            if any(a >= b for a, b in zip(times, times[1:])):
                pairs = sorted(dict(zip(times, self.volts[key])).items())
                self.times[key] = array.array("d", (t for t, _ in pairs))
                self.volts[key] = array.array("d", (v for _, v in pairs))

    def at(self, key, time):
        times = self.times.get(key)
        if not times or not times[0] <= time <= times[-1]:
            return None
        i = bisect.bisect_left(times, time)
        if times[i] == time:
            return self.volts[key][i]
        (t0, t1), (v0, v1) = (times[i - 1], times[i]), (self.volts[key][i - 1], self.volts[key][i])
        return v0 + (v1 - v0) * (time - t0) / (t1 - t0)


def cell(value, form):
    return "" if value is None else format(value, form)


def write_samples(run, tap, out):
    """Writes the run's samples (its tap at `tap`) to `out`, and where they
    need more rows than a spreadsheet holds, to out.2.csv and on as well;
    says on standard error which files it wrote."""
    fetches = sorted((c.end, int(c.args["count"])) for c in run.calls
                     if c.name in FETCHES and c.status == 0 and isinstance(c.args.get("count"), int))
    keys, reference = set(), Reference()
    for time, key, volts, source in tap_rows(tap):
        if source == "signal":
            reference.add(key, time, float(volts))
        else:
            keys.add(key)
    reference.finish()
    keys = sorted(keys)
    settings = Settings(run)
    rows = sum(1 for _ in instants(tap, fetches))
    # The first file holds the header, the column names and the rows; where
    # they do not fit, each part holds its header (with its number) too.
    header = header_lines(run, settings, keys, 1)
    parts = 1
    if len(header) + 1 + rows > SPREADSHEET_ROWS:
        room = SPREADSHEET_ROWS - len(header_lines(run, settings, keys, 2)) - 1
        parts = -(-rows // room)
        header = header_lines(run, settings, keys, parts)
    room = SPREADSHEET_ROWS - len(header) - 1
    stem, extension = os.path.splitext(out)
    names = [out] + [f"{stem}.{k}{extension}" for k in range(2, parts + 1)]
    columns = ",".join(column_names(keys))
    place = {key: 2 + 3 * i for i, key in enumerate(keys)}
    with contextlib.ExitStack() as files:
        opened = [files.enter_context(output.replaced(name, "w", encoding="utf-8", newline="\n")) for name in names]
        for part, f in enumerate(opened, 1):
            f.write("\n".join(line.replace("PART", str(part)) for line in header) + "\n" + columns + "\n")
        for written, (block, row) in enumerate(instants(tap, fetches)):
            cells = [""] * (2 + 3 * len(keys))
            cells[0], cells[1] = f"{row[0][1]:.9f}", cell(block, "d")
            for key, time, volts in row:
                i = place[key]
                cells[i] = volts
                cells[i + 1] = cell(settings.code(key, time, float(volts)), "d")
                cells[i + 2] = cell(reference.at(key, time), ".9g")
            opened[min(written // room, parts - 1)].write(",".join(cells) + "\n")
    if parts > 1:
        print(f"timeline: {out}: {rows} rows of samples, more than a spreadsheet's {SPREADSHEET_ROWS}: written in "
              f"{parts} files, {', '.join(names)}", file=sys.stderr)
    return names
