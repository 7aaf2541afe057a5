"""The colours and names that the PNG and the HTML page share, so that an
operation or a kind of time looks the same in every picture."""

CALL_COLOURS = {
    "Qlem_OpenDriver": "#444444", "Qlem_CloseDriver": "#444444", "Qlem_GetCardInfo": "#888888",
    "Qlem_ConfigAI": "#9467bd", "Qlem_StartAI": "#2ca02c", "Qlem_StartScanAI": "#2ca02c",
    "Qlem_GetAIBuffer": "#d62728", "Qlem_PollAI": "#d62728", "Qlem_StopAI": "#ff7f0e",
    "Qlem_SetAIEvent": "#8c564b", "Qlem_ClearAIEvent": "#8c564b",
}
OTHER_CALL_COLOUR = "#bbbbbb"
CHANNEL_COLOURS = ["#d62728", "#2ca02c", "#1f77b4", "#ff7f0e", "#9467bd", "#8c564b"]
CALLBACK_COLOUR = "#f3d9a4"
DUE_COLOUR = "#000000"
BLOCK_COLOUR = "#e8e8e8"
# A tap row whose volts are not a finite number has no place on the volts
# axis: it is marked by a cross at its time, at the panel's top.
NONFINITE_COLOUR = "#e6007e"
NONFINITE_LABEL = "volts not a finite number (inf or nan)"
# Where the driver dropped records, its queue full, or could not write the
# tap: samples the program got that the tap has no rows of, hatched over
# the signal and the phases.
DROPPED_COLOUR = "#d94801"
DROPPED_LABEL = "not in the tap (dropped, or not written): samples delivered, not recorded"
# The kinds of figures.SPAN_LABELS.
SPAN_COLOURS = {
    "acquiring": "#b9e3b0", "own": "#c7d7ea", "polling": "#c7d7ea", "console": "#c7d7ea",
    "prompt": "#d9c7ef", "idle": "#dddddd", "box": "#f4b6b0",
}


def call_colour(name):
    return CALL_COLOURS.get(name, OTHER_CALL_COLOUR)


def operations(run):
    """The operations that occur in the run, in the order of the colour table
    (others after them by name)."""
    found = {c.name for c in run.calls}
    return [n for n in CALL_COLOURS if n in found] + sorted(found - set(CALL_COLOURS))


def drawing_order(calls):
    """The operations of `calls`, the one that takes the least time in them
    first: each is drawn over those before it, so that where calls crowd
    into the same pixels (a whole run's view), the colour that fills a lane
    is that of the operation that takes the time there, and a call of
    microseconds is not drawn over a fetch of milliseconds."""
    time = {}
    for c in calls:
        time[c.name] = time.get(c.name, 0.0) + c.duration
    return sorted(time, key=lambda name: (time[name], name))


def channel_keys(run):
    return sorted(set(run.samples) | set(run.signal))


def channel_colour(index):
    return CHANNEL_COLOURS[index % len(CHANNEL_COLOURS)]


def channel_label(key):
    return f"board {key[0]} channel {key[1]}"


def padded(stretch):
    """The stretch as both views show it: with a little room on each side."""
    start, end = stretch
    room = max(end - start, 1e-6) * 0.03
    return (start - room, end + room)


# What each status of the simulated driver means (simulator/README.md's
# table, in short), so that a failure reads at first sight.
STATUS_MEANINGS = {
    0x0000: "success",
    0x0101: "the driver is not open",
    0x0102: "board number not below the board count",
    0x0103: "the board's description cannot be read",
    0x0104: "a needed pointer is null",
    0x0201: "channel not on the board",
    0x0202: "configuration code not an input range",
    0x0203: "gain type not 0 or 1",
    0x0204: "rate zero, negative, not a number or below 1 Hz",
    0x0205: "rate above the board's maximum",
    0x0206: "a sample count the board cannot take",
    0x0207: "scan list of 0 or more than 64 entries",
    0x0208: "buffer size 0 or more than 1048576 samples",
    0x0209: "trigger source above 3",
    0x020A: "reserved argument not 0",
    0x020B: "event kind unknown",
    0x020C: "event enable not 0 or 1",
    0x020D: "event block size 0 or beyond the buffer",
    0x0301: "start before the configuration",
    0x0302: "an acquisition runs on the board",
    0x0303: "a fetch with nothing started",
    0x0304: "a fetch that could never complete",
    0x0305: "the acquisition was stopped, or the driver closed, while the call waited",
    0x0306: "overrun: the unread samples outgrew the buffer",
    0x0401: "the driver could not start its event thread",
    0x0F01: "the board file is malformed",
    0x0F02: "the board file cannot be read",
}


NOTHING_DELIVERED = "No sample was delivered: the program got none in this run."


def status_meaning(status):
    return STATUS_MEANINGS.get(status, "not one of the simulated driver's statuses")


def failure_label(call):
    """A failed call's label, on two lines: the call and its status, then
    what the status means."""
    return f"{call.name} failed: status 0x{call.status:04X}\n({status_meaning(call.status)})"
