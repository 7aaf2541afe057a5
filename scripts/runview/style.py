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
