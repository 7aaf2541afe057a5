"""The HTML page of a run: the lanes per thread (each call a bar whose hover
shows its name, arguments, status and duration), the due times, each
channel's signal and the samples the program got, the phases of the whole
run under a range slider, buttons that move the view to the next or
previous pass, callback or failed call, and the figures; all on one linked
time axis, opened on the detail's stretch. plotly.js is embedded, so the page needs no
network.

The signal's rows are the largest part of a long run (up to a million per
channel), so the page keeps them at full resolution where they are compared
with samples, around the blocks the program got and over the opening
stretch, and thins them elsewhere; the page says how far. Of a long run's
samples the page holds every one over the opening stretch and an even
share of the others (command.PAGE_SAMPLES a channel), and says so too.
"""
import base64
import html
import json

from . import figures as F
from . import style

# At most this many signal rows per page at full resolution around the
# blocks, and this many per channel between them: with the samples, a 60 s
# run of any program stays a page of tens of MB that a browser draws in a
# few seconds.
SIGNAL_NEAR_BLOCKS = 600_000
SIGNAL_BETWEEN_BLOCKS = 20_000
DECIMALS_TIME = 7  # the lanes' times: to 0.1 microsecond


def rounded(values, decimals):
    import numpy
    return numpy.round(numpy.asarray(values, dtype=float), decimals)


def call_text(call):
    args = ", ".join(f"{k}={v}" for k, v in call.args.items() if k != "status")
    return f"{call.name}({args})"


# Each number a hover shows comes from the bar's own customdata, named by
# its words and units: for a bar with a base, plotly's %{x} is its end, not
# its length.
CALL_HOVER = ("%{customdata[0]}<br>status %{customdata[1]} (%{customdata[2]}: %{customdata[5]})<br>"
              "from %{customdata[4]:.6f} s, %{customdata[3]:.3f} ms long<extra></extra>")
CALLBACK_HOVER = ("callback of block %{customdata[0]}<br>from %{customdata[1]:.6f} s, %{customdata[2]:.3f} ms long"
                  "<br>started %{customdata[3]:.3f} ms after its due time<extra></extra>")


def span_hover(label, decimals):
    """A span's hover: its label, start and length, to `decimals` places."""
    return (f"{html.escape(label)}<br>from %{{customdata[0]:.{decimals}f}} s, "
            f"%{{customdata[1]:.{decimals}f}} s long<extra></extra>")


def start_and_length(spans):
    return [[s.start, s.end - s.start] for s in spans]


def lane_traces(run, tids):
    """The calls, callbacks, due times and the main thread's time between
    calls, a lane per thread (lane 0 at the top)."""
    import plotly.graph_objects as go
    y_of = {tid: len(tids) - 1 - i for i, tid in enumerate(tids)}
    traces = []
    for s_kind in F.SPAN_LABELS:
        spans = [s for s in F.main_spans(run) if s.kind == s_kind]
        if spans and run.main in y_of:
            traces.append(go.Bar(
                orientation="h", base=rounded([s.start for s in spans], DECIMALS_TIME),
                x=rounded([s.end - s.start for s in spans], DECIMALS_TIME), y=[y_of[run.main]] * len(spans),
                width=0.3, marker_color=style.SPAN_COLOURS[s_kind], name=F.SPAN_LABELS[s_kind],
                legendgroup=f"phase {s_kind}", showlegend=s_kind in ("own", "polling", "console"),
                customdata=start_and_length(spans), hovertemplate=span_hover(F.SPAN_LABELS[s_kind], 6)))
    if run.callbacks:
        traces.append(go.Bar(
            orientation="h", base=rounded([c.start for c in run.callbacks], DECIMALS_TIME),
            x=rounded([c.duration for c in run.callbacks], DECIMALS_TIME), y=[y_of[c.tid] for c in run.callbacks],
            width=0.8, marker_color=style.CALLBACK_COLOUR, name="callback",
            customdata=[[c.block, c.start, c.duration * 1e3, (c.start - c.due) * 1e3] for c in run.callbacks],
            hovertemplate=CALLBACK_HOVER))
    # Each operation's bars and marks over those of the operations that take
    # less time, as in the picture.
    for name in style.drawing_order(run.calls):
        calls = [c for c in run.calls if c.name == name]
        data = [[call_text(c), c.status, f"0x{c.status:04X}", c.duration * 1e3, c.start, style.status_meaning(c.status)]
                for c in calls]
        common = dict(name=name, legendgroup=name, customdata=data, hovertemplate=CALL_HOVER)
        traces.append(go.Bar(orientation="h", base=rounded([c.start for c in calls], DECIMALS_TIME),
                             x=rounded([c.duration for c in calls], DECIMALS_TIME), y=[y_of[c.tid] for c in calls],
                             width=0.6, marker_color=style.call_colour(name), **common))
        # A mark at each call's start keeps a call of microseconds in sight.
        traces.append(go.Scattergl(
            x=rounded([c.start for c in calls], DECIMALS_TIME), y=[y_of[c.tid] for c in calls], mode="markers",
            marker=dict(symbol="line-ns-open", size=16, color=style.call_colour(name), line=dict(width=2)),
            showlegend=False, name=name, legendgroup=name, customdata=data, hovertemplate=CALL_HOVER))
        failed = [c for c in calls if c.status != 0]
        if failed:
            # Its label reads leftwards beyond the middle of the view (the
            # page's script turns it as the view moves), so that it stays
            # inside the plot; its hover is the failed call's.
            traces.append(go.Scatter(
                x=[c.start for c in failed], y=[y_of[c.tid] for c in failed], mode="markers+text",
                marker=dict(symbol="x", size=12, color="black"), meta="failures", name=f"{name} failed",
                text=[style.failure_label(c).replace("\n", "<br>") for c in failed], textposition="top right",
                showlegend=False, customdata=[row for row, c in zip(data, calls) if c.status != 0],
                hovertemplate=CALL_HOVER))
    if run.dues:
        traces.append(go.Scattergl(
            x=rounded([d.time for d in run.dues], DECIMALS_TIME), y=[y_of.get(d.tid, 0) + 0.42 for d in run.dues],
            mode="markers", marker=dict(symbol="triangle-down", size=7, color=style.DUE_COLOUR),
            name="a block's due time", hovertemplate="due at %{x:.6f} s<extra></extra>"))
    return traces


def thinned_signal(run, key, stretch):
    """The channel's signal rows, and which of them lie near the blocks the
    program got (within two sample periods of one) or in the opening
    stretch: those the page keeps at full resolution as far as
    SIGNAL_NEAR_BLOCKS goes."""
    import numpy
    series = run.signal[key]
    times = numpy.asarray(series.times)
    volts = numpy.asarray(series.volts)
    near = (times >= stretch[0]) & (times <= stretch[1])
    if key in run.channels:
        found = run.channels[key].blocks
        period = run.channels[key].period or 0.0
        starts = numpy.array([b[0] - 2 * period for b in found])
        ends = numpy.array([b[1] + 2 * period for b in found])
        if len(found):
            index = numpy.searchsorted(starts, times, side="right") - 1
            near |= (index >= 0) & (times <= ends[numpy.maximum(index, 0)])
    return times, volts, near


def signal_traces(run, stretch):
    """Each channel's signal and its samples; and the text that says how the
    signal was thinned."""
    import numpy
    import plotly.graph_objects as go
    keys = style.channel_keys(run)
    rows = {key: thinned_signal(run, key, stretch) for key in keys if key in run.signal}
    near_total = sum(int(near.sum()) for _, _, near in rows.values())
    # Near the blocks, one row in `step`, beside the opening stretch kept whole.
    step = max(1, -(-near_total // SIGNAL_NEAR_BLOCKS))
    traces, kept, total = [], 0, 0
    for i, key in enumerate(keys):
        colour = style.channel_colour(i)
        label = style.channel_label(key)
        if key in rows:
            times, volts, near = rows[key]
            positions = numpy.arange(len(times))
            opening = (times >= stretch[0]) & (times <= stretch[1])
            far = ~near
            far_step = max(1, -(-int(far.sum()) // SIGNAL_BETWEEN_BLOCKS))
            keep = opening | (near & (positions % step == 0)) | (far & (positions % far_step == 0))
            kept += int(keep.sum())
            total += len(times)
            traces.append(go.Scattergl(
                x=times[keep], y=volts[keep], mode="lines", meta="rows",
                line=dict(color=colour, width=1), opacity=0.4, name=f"{label}: the signal", legendgroup=label,
                hovertemplate=f"{label} signal<br>%{{x:.6f}} s, %{{y:.4f}} V<extra></extra>"))
        if key in run.samples:
            series = run.samples[key]
            traces.append(go.Scattergl(
                x=series.times, y=series.volts, mode="markers", meta="rows",
                marker=dict(size=4, color=colour), name=f"{label}: the samples", legendgroup=label,
                hovertemplate=f"{label} sample<br>%{{x:.6f}} s, %{{y:.4f}} V<extra></extra>"))
    traces += nonfinite_traces(run)
    if total == 0:
        note = "The tap holds no signal rows: the samples are drawn alone."
    elif kept == total:
        note = f"The signal is drawn whole ({total} rows)."
    else:
        near_text = "every row" if step == 1 else f"one row in {step}"
        note = (f"The signal is drawn from {kept} of its {total} rows: every row over the opening stretch, "
                f"{near_text} near the blocks the program got (within two sample periods), and fewer between "
                f"them.")
    return traces, f"{note} {samples_note(run)}"


def samples_note(run):
    """How many of the samples the page holds: all, or every one over the
    opening stretch and an even share of the others (records.read_run)."""
    held = sum(len(series.times) for series in run.samples.values())
    total = sum(channel.count for channel in run.channels.values())
    if held >= total:
        return "The samples are all drawn."
    step = max(run.thinning.values(), default=1)
    return (f"The samples are drawn from {held} of the {total} the tap holds: every one over the opening stretch, "
            f"one in {step} or more elsewhere; the figures count them all.")


def nonfinite_traces(run):
    """A cross for each row whose volts are not a finite number, at its time
    and at the top of the finite volts drawn."""
    import numpy
    import plotly.graph_objects as go
    if not run.nonfinite:
        return []
    tops = []
    for rows in (run.samples, run.signal):
        for series in rows.values():
            volts = numpy.asarray(series.volts, dtype=float)
            volts = volts[numpy.isfinite(volts)]
            tops += [float(volts.max())] if volts.size else []
    top = max(tops, default=0.0)
    return [go.Scatter(
        x=[r.time for r in run.nonfinite], y=[top] * len(run.nonfinite), mode="markers",
        marker=dict(symbol="x", size=9, color=style.NONFINITE_COLOUR), name=style.NONFINITE_LABEL,
        customdata=[[style.channel_label(r.key), r.source, r.text] for r in run.nonfinite],
        hovertemplate="%{customdata[0]}: a %{customdata[1]} row of %{customdata[2]} V<br>%{x:.6f} s<extra></extra>")]


def phase_traces(run):
    import plotly.graph_objects as go
    traces = []
    for kind in F.SPAN_LABELS:
        spans = [s for s in F.overview_spans(run) if s.kind == kind]
        if spans:
            traces.append(go.Bar(
                orientation="h", base=[s.start for s in spans], x=[s.end - s.start for s in spans],
                y=[0] * len(spans), width=0.8, marker_color=style.SPAN_COLOURS[kind], name=F.SPAN_LABELS[kind],
                legendgroup=f"phase {kind}", showlegend=kind in ("acquiring", "prompt", "idle", "box"),
                text=[F.SPAN_LABELS[kind].split(": ")[-1]] * len(spans), textposition="inside",
                insidetextanchor="middle", customdata=start_and_length(spans),
                hovertemplate=span_hover(F.SPAN_LABELS[kind], 3)))
    dropped = F.dropped_spans(run)
    if dropped:
        traces.append(go.Bar(
            orientation="h", base=[s for s, _ in dropped], x=[e - s for s, e in dropped], y=[0] * len(dropped),
            width=0.8, marker=dict(color="rgba(0,0,0,0)", line=dict(width=0),
                                   pattern=dict(shape="/", fgcolor=style.DROPPED_COLOUR)),
            name=style.DROPPED_LABEL, customdata=[[s, e - s] for s, e in dropped],
            hovertemplate=span_hover(style.DROPPED_LABEL, 6)))
    return traces


def mark_dropped(fig, run):
    """The spans where the driver dropped samples, shaded across the signal."""
    for start, end in F.dropped_spans(run):
        fig.add_vrect(x0=start, x1=end, row=2, col=1, fillcolor=style.DROPPED_COLOUR, opacity=0.2, line_width=0,
                      layer="below", name=style.DROPPED_LABEL)


def build_figure(run, stretch):
    from plotly.subplots import make_subplots
    tids = run.tids()
    lanes = max(len(tids), 1)
    fig = make_subplots(rows=3, cols=1, shared_xaxes=True, vertical_spacing=0.03,
                        row_heights=[0.12 + 0.08 * lanes, 0.55, 0.07])
    for trace in lane_traces(run, tids):
        fig.add_trace(trace, row=1, col=1)
    traces, note = signal_traces(run, stretch)
    for trace in traces:
        fig.add_trace(trace, row=2, col=1)
    for trace in phase_traces(run):
        fig.add_trace(trace, row=3, col=1)
    mark_dropped(fig, run)
    if not any(channel.count for channel in run.channels.values()):
        fig.add_annotation(text=style.NOTHING_DELIVERED, xref="x2 domain", yref="y2 domain", x=0.5, y=0.5,
                           showarrow=False, font=dict(size=14))
        fig.update_yaxes(row=2, col=1, showticklabels=False)
    shown = style.padded(stretch)
    span = run.span()
    fig.update_layout(
        barmode="overlay", height=420 + 60 * lanes, margin=dict(l=140, r=20, t=30, b=40), hovermode="closest",
        legend=dict(x=1.01, y=1, font=dict(size=11)), plot_bgcolor="white",
        title=dict(text=f"{html.escape(run.name)}: the run ({span[1] - span[0]:.3g} s)", x=0.01, font=dict(size=14)))
    fig.update_yaxes(row=1, col=1, tickvals=list(range(lanes)),
                     ticktext=[run.thread_name(t) for t in reversed(tids)], range=[-0.6, lanes - 0.4],
                     fixedrange=True)
    fig.update_yaxes(row=2, col=1, title_text="volts")
    fig.update_yaxes(row=3, col=1, showticklabels=False, fixedrange=True, range=[-0.5, 0.5])
    fig.update_xaxes(range=list(shown), showgrid=True, gridcolor="#eeeeee")
    fig.update_xaxes(row=3, col=1, title_text="seconds since Qlem_OpenDriver",
                     rangeslider=dict(visible=True, thickness=0.08, range=[span[0], span[1]]))
    return fig, note


# The rows of the signal and the samples travel as base64 arrays (times as
# 64-bit, volts as 32-bit floats), and the page draws only those in view,
# one in so many where more than VIEW_POINTS would be: a long run opens as
# fast as a short one, and zooming in shows every row that the page holds.
VIEW_POINTS = 150_000

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{title}</title>
<style>
body {{ font-family: sans-serif; margin: 1em; }}
table {{ border-collapse: collapse; margin: 0.5em 0; }}
td, th {{ border: 1px solid #bbb; padding: 2px 10px; text-align: left; }}
#calls tr.failed {{ color: #b00000; }}
#calls tr.chosen {{ background: #fff2a8; }}
#calls tr {{ cursor: pointer; }}
p {{ max-width: 70em; }}
</style>
</head>
<body>
<h1 style="font-size: 1.2em">{title}</h1>
{warnings}<p>Drag on the plot to zoom, double-click to see the whole run; the slider under it moves through the run,
and the buttons above it move the view, at its zoom, to the next or previous pass, callback or failed call.
It opens on {stretch_from} s to {stretch_to} s. {note} Where more than {view_points} of these rows would be in
view, one in so many is drawn: zoom in to see each of them (<span id="shown"></span>).</p>
<p id="moves">{moves}</p>
<p>Click the plot to set cursor A, then B (a third click sets A again): between them the page reads the time,
the volts of each channel's sample nearest each cursor, and the samples from A to B.
<button id="clear-cursors">clear the cursors</button></p>
<p id="cursors">No cursor set.</p>
<div id="run"></div>
<h2 style="font-size: 1.1em">The calls</h2>
<p>{calls_note} <label>Name <input id="call-name" type="search" placeholder="part of a name"></label>
<label>Status <select id="call-status"><option value="all">any</option><option value="failed">failed</option>
<option value="succeeded">succeeded</option></select></label>
<button id="next-failure">next failure &rarr;</button> <span id="calls-shown"></span></p>
<div style="max-height: 20em; overflow-y: auto"><table id="calls">
<thead><tr><th>start (s)</th><th>ms</th><th>thread</th><th>call</th><th>status</th></tr></thead>
<tbody></tbody></table></div>
<h2 style="font-size: 1.1em">The figures of the whole run</h2>
<table id="figures">
<tr><th>figure</th><th>value</th></tr>
{figures}
</table>
<script>{plotly}</script>
<script>
const figure = {figure};
const rows = {rows};
const viewPoints = {view_points};
const marks = {marks};
const calls = {calls};
{script}
</script>
</body>
</html>
"""

SCRIPT = """
function decode(text, Kind) {
    const chars = atob(text);
    const bytes = new Uint8Array(chars.length);
    for (let i = 0; i < chars.length; i++) bytes[i] = chars.charCodeAt(i);
    return new Kind(bytes.buffer);
}
const held = rows.map(r => ({trace: r.trace, times: decode(r.times, Float64Array), volts: decode(r.volts, Float32Array)}));
const total = held.reduce((sum, r) => sum + r.times.length, 0);

function firstAtOrAfter(times, t) {
    let low = 0, high = times.length;
    while (low < high) {
        const middle = (low + high) >> 1;
        if (times[middle] < t) low = middle + 1; else high = middle;
    }
    return low;
}

// The rows of each held trace between `start` and `end` (one beyond each
// end, so that a line reaches the edges), one in `step` where too many.
function inView(start, end) {
    const ranges = held.map(r => [Math.max(0, firstAtOrAfter(r.times, start) - 1),
                                  Math.min(r.times.length, firstAtOrAfter(r.times, end) + 1)]);
    const count = ranges.reduce((sum, [low, high]) => sum + high - low, 0);
    const step = Math.max(1, Math.ceil(count / viewPoints));
    const xs = [], ys = [];
    held.forEach((r, i) => {
        const [low, high] = ranges[i];
        const n = Math.max(0, Math.ceil((high - low) / step));
        const x = new Float64Array(n), y = new Float32Array(n);
        for (let k = 0; k < n; k++) { x[k] = r.times[low + k * step]; y[k] = r.volts[low + k * step]; }
        xs.push(x); ys.push(y);
    });
    document.getElementById("shown").textContent = step === 1
        ? "now every one of the " + count + " rows in view is drawn"
        : "now one in " + step + " of the " + count + " rows in view";
    return {x: xs, y: ys};
}

// A failed call's label reads rightwards of its mark in the left half of
// the view and leftwards in the right half, so that it stays inside the
// plot; the label of a mark beyond the view reads away from it, so that
// none of it shows without its mark.
function turnFailureLabels(range) {
    const middle = (range[0] + range[1]) / 2;
    const traces = [], positions = [];
    const turned = x => x > range[1] ? "top right" : x < range[0] ? "top left" : x > middle ? "top left" : "top right";
    figure.data.forEach((t, i) => {
        if (t.meta !== "failures") return;
        traces.push(i);
        positions.push(t.x.map(turned));
    });
    return {traces, positions};
}

const plot = document.getElementById("run");

// The buttons that move the view, at its zoom, to be centred on the next or
// the previous mark of a kind (a pass's fetch, a callback, a failed call):
// a move that works at any zoom, where the slider's window may be too
// narrow to drag.
function moveTo(kind, ahead) {
    const range = plot._fullLayout.xaxis3.range.map(Number);
    const width = range[1] - range[0], centre = (range[0] + range[1]) / 2, near = width * 1e-9;
    const times = marks[kind];
    const found = ahead ? times.find(t => t > centre + near) : times.slice().reverse().find(t => t < centre - near);
    if (found === undefined) return;
    Plotly.relayout(plot, {"xaxis3.range": [found - width / 2, found + width / 2]});
}
document.querySelectorAll("#moves button").forEach(b => {
    b.addEventListener("click", () => moveTo(b.dataset.kind, b.dataset.ahead === "yes"));
});
const opening = figure.layout.xaxis3.range;
const first = inView(opening[0], opening[1]);
held.forEach((r, i) => { figure.data[r.trace].x = first.x[i]; figure.data[r.trace].y = first.y[i]; });
const labels = turnFailureLabels(opening);
labels.traces.forEach((trace, i) => { figure.data[trace].textposition = labels.positions[i]; });
let drawing = false;
Plotly.newPlot(plot, figure.data, figure.layout, figure.config).then(() => {
    plot.on("plotly_relayout", () => {
        if (drawing) return;
        const range = plot._fullLayout.xaxis3.range;
        const view = inView(range[0], range[1]);
        const turned = turnFailureLabels(range);
        drawing = true;
        Plotly.restyle(plot, view, held.map(r => r.trace))
            .then(() => turned.traces.length ? Plotly.restyle(plot, {textposition: turned.positions}, turned.traces)
                                             : null)
            .then(() => { drawing = false; });
    });
    plot.addEventListener("click", setCursor);
    showCalls();
    document.body.dataset.drawn = "yes";
});

// --- Two cursors: A and B, each a time (and the volts at the click) ---
const cursors = {A: null, B: null};
let nextCursor = "A";

// The held samples of each channel (not its signal), with its label.
const sampleRows = held.filter(r => (figure.data[r.trace].name || "").endsWith(": the samples"))
    .map(r => ({label: figure.data[r.trace].name.replace(": the samples", ""), times: r.times, volts: r.volts}));

function nearestSample(rows, t) {
    const i = firstAtOrAfter(rows.times, t);
    if (rows.times.length === 0) return null;
    if (i === 0) return 0;
    if (i === rows.times.length) return i - 1;
    return t - rows.times[i - 1] <= rows.times[i] - t ? i - 1 : i;
}

// The plot's drag layer passes a click on as a click of its own too: one
// click at one place within half a second sets one cursor.
let lastClick = {x: NaN, y: NaN, at: -Infinity};

function setCursor(event) {
    const again = event.clientX === lastClick.x && event.clientY === lastClick.y && event.timeStamp - lastClick.at < 500;
    lastClick = {x: event.clientX, y: event.clientY, at: event.timeStamp};
    if (again) return;
    // The panels share their time axis: any one of those drawn places it.
    const layout = plot._fullLayout, x = layout.xaxis || layout.xaxis2 || layout.xaxis3;
    const box = plot.getBoundingClientRect();
    const px = event.clientX - box.left - x._offset;
    if (px < 0 || px > x._length) return;
    cursors[nextCursor] = x.p2l(px);
    nextCursor = nextCursor === "A" ? "B" : "A";
    showCursors();
}

function cursorLine(name, t) {
    return {type: "line", name: "cursor " + name, xref: "x", yref: "paper", x0: t, x1: t, y0: 0, y1: 1,
            line: {color: name === "A" ? "#0044cc" : "#cc0088", width: 1, dash: "dot"}};
}

function signed(value, digits) { return (value >= 0 ? "+" : "") + value.toFixed(digits); }

// The cursors' words: each one's time, then from A to B the time, and for
// each channel the volts of its samples nearest A and B, their difference
// and how many of its samples lie from A to B (those the page holds).
function cursorText() {
    const {A, B} = cursors;
    if (A === null && B === null) return "No cursor set.";
    const parts = [];
    if (A !== null) parts.push("A " + A.toFixed(6) + " s");
    if (B !== null) parts.push("B " + B.toFixed(6) + " s");
    if (A === null || B === null) return parts.join(", ") + ".";
    parts.push("B - A: \u0394t " + signed((B - A) * 1e3, 3) + " ms");
    const low = Math.min(A, B), high = Math.max(A, B);
    sampleRows.forEach(rows => {
        const a = nearestSample(rows, A), b = nearestSample(rows, B);
        if (a === null) return;
        const between = firstAtOrAfter(rows.times, high + 1e-12) - firstAtOrAfter(rows.times, low - 1e-12);
        parts.push(rows.label + ": \u0394V " + signed(rows.volts[b] - rows.volts[a], 4) + " V (A " +
                   rows.volts[a].toFixed(4) + " V, B " + rows.volts[b].toFixed(4) + " V), " + between +
                   " samples from A to B");
    });
    return parts.join("; ") + ".";
}

function showCursors() {
    document.getElementById("cursors").textContent = cursorText();
    const shapes = (plot.layout.shapes || []).filter(s => !(s.name || "").startsWith("cursor "));
    ["A", "B"].forEach(name => { if (cursors[name] !== null) shapes.push(cursorLine(name, cursors[name])); });
    Plotly.relayout(plot, {shapes: shapes});
}

document.getElementById("clear-cursors").addEventListener("click", () => {
    cursors.A = cursors.B = null;
    nextCursor = "A";
    showCursors();
});

// --- The list of calls, filtered by name and status ---
// calls: {names, threads, rows: [[start, ms, thread, name, status, text, meaning]]}
const LIST_MOST = 500;
let chosenCall = -1;

function callMatches(row, name, status) {
    const failed = row[4] !== 0;
    if (status === "failed" && !failed) return false;
    if (status === "succeeded" && failed) return false;
    return name === "" || calls.names[row[3]].toLowerCase().includes(name);
}

function showCalls() {
    const name = document.getElementById("call-name").value.trim().toLowerCase();
    const status = document.getElementById("call-status").value;
    const body = document.querySelector("#calls tbody");
    const shown = [];
    let matched = 0;
    calls.rows.forEach((row, i) => {
        if (!callMatches(row, name, status)) return;
        matched++;
        if (shown.length < LIST_MOST) shown.push(i);
    });
    body.replaceChildren(...shown.map(i => {
        const row = calls.rows[i], tr = document.createElement("tr");
        tr.dataset.call = i;
        if (row[4] !== 0) tr.className = "failed";
        if (i === chosenCall) tr.classList.add("chosen");
        [row[0].toFixed(6), row[1].toFixed(3), calls.threads[row[2]], row[5],
         row[4] + " (" + row[6] + ")"].forEach(text => {
            const td = document.createElement("td");
            td.textContent = text;
            tr.appendChild(td);
        });
        tr.addEventListener("click", () => showCall(i));
        return tr;
    }));
    document.getElementById("calls-shown").textContent = matched > shown.length
        ? matched + " calls match; the first " + shown.length + " are listed: narrow the filter to see the others"
        : matched + " of " + calls.rows.length + " calls match";
}

// Moves the view, at its zoom, to be centred on the call, and marks its row.
function showCall(i) {
    chosenCall = i;
    const range = plot._fullLayout.xaxis3.range.map(Number), width = range[1] - range[0];
    const start = calls.rows[i][0];
    showCalls();
    const row = document.querySelector(`#calls tr[data-call="${i}"]`);
    if (row) row.scrollIntoView({block: "nearest"});
    Plotly.relayout(plot, {"xaxis3.range": [start - width / 2, start + width / 2]});
}

document.getElementById("call-name").addEventListener("input", showCalls);
document.getElementById("call-status").addEventListener("change", showCalls);
// The next failed call after the view's centre, whatever the filter lists.
document.getElementById("next-failure").addEventListener("click", () => {
    const range = plot._fullLayout.xaxis3.range.map(Number);
    const centre = (range[0] + range[1]) / 2, near = (range[1] - range[0]) * 1e-9;
    const next = calls.rows.findIndex(row => row[4] !== 0 && row[0] > centre + near);
    if (next >= 0) showCall(next);
});
"""


# The kinds of marks the page's buttons move between, and their words.
MOVES = (("pass", "pass"), ("callback", "callback"), ("failure", "failed call"))


def move_marks(run):
    """The times the buttons move the view to: each pass's fetch on the main
    thread, each callback and each failed call, by their starts."""
    from .records import FETCHES
    return {"pass": [c.start for c in run.main_calls() if c.name in FETCHES],
            "callback": [c.start for c in run.callbacks],
            "failure": [c.start for c in run.calls if c.status != 0]}


def move_buttons(run):
    """A previous and a next button for each kind of mark the run has."""
    marks = move_marks(run)
    buttons = []
    for kind, words in MOVES:
        if marks[kind]:
            buttons.append(f'<button data-kind="{kind}" data-ahead="no">&larr; previous {words}</button> '
                           f'<button data-kind="{kind}" data-ahead="yes">next {words} &rarr;</button>')
    return " ".join(buttons)


# The list of calls holds every failed call and, of the others, the first
# CALL_LIST_MOST: a run of any length lists them in a page of bounded size.
CALL_LIST_MOST = 20_000


def call_list(run):
    """The calls the page lists, in the order of their starts, and the words
    that say whether any were left out."""
    failed = sum(1 for c in run.calls if c.status != 0)
    room = max(CALL_LIST_MOST - failed, 0)
    listed, others = [], 0
    for c in run.calls:
        if c.status != 0 or others < room:
            listed.append(c)
            others += c.status == 0
    names = sorted({c.name for c in listed})
    tids = run.tids() + sorted({c.tid for c in listed} - set(run.tids()))
    rows = [[c.start, round(c.duration * 1e3, 4), tids.index(c.tid), names.index(c.name),
             c.status, call_text(c), style.status_meaning(c.status)] for c in listed]
    data = {"names": names, "threads": [run.thread_name(t) for t in tids], "rows": rows}
    if len(listed) == len(run.calls):
        return data, f"Every one of the run's {len(run.calls)} calls is listed."
    return data, (f"Listed: {len(listed)} of the run's {len(run.calls)} calls, every failed one and the first "
                  f"{len(listed) - failed} of the others.")


def encoded(values, kind):
    import numpy
    return base64.b64encode(numpy.asarray(values, dtype=kind).tobytes()).decode("ascii")


def page_text(run, stretch):
    import plotly.offline
    fig, note = build_figure(run, stretch)
    data = json.loads(fig.to_json())
    rows = []
    for index, trace in enumerate(data["data"]):
        if trace.get("meta") == "rows":
            rows.append({"trace": index, "times": encoded(trace["x"], "<f8"), "volts": encoded(trace["y"], "<f4")})
            trace["x"], trace["y"] = [], []
    data["config"] = {"displaylogo": False, "responsive": True}
    table = "\n".join(f"<tr><td>{html.escape(name)}</td><td>{html.escape(value)}</td></tr>"
                      for name, value in F.figure_table(run))
    # "</" never closes the script early: JSON may write it as "<\/".
    as_script = lambda value: json.dumps(value, separators=(",", ":")).replace("</", "<\\/")
    listed, calls_note = call_list(run)
    return PAGE.format(warnings=warnings_text(run), moves=move_buttons(run), marks=as_script(move_marks(run)), calls=as_script(listed),
                       calls_note=html.escape(calls_note), title=html.escape(f"{run.name}: what the run did"), stretch_from=f"{stretch[0]:.6f}",
                       stretch_to=f"{stretch[1]:.6f}", note=html.escape(note), figures=table,
                       plotly=plotly.offline.get_plotlyjs(), figure=as_script(data), rows=as_script(rows),
                       view_points=VIEW_POINTS, script=SCRIPT)


def warnings_text(run):
    """What reading the run warned of, at the page's top: a run read in part
    (a killed run's last line, lost or dropped records) says so where it is
    read, not only on the command's standard error."""
    if not run.warnings:
        return ""
    items = "".join(f"<li>{html.escape(warning.said())}</li>" for warning in run.warnings)
    return f'<div id="warnings" style="color: #b00000"><p>Read with warnings:</p><ul>{items}</ul></div>\n'


def write_page(run, stretch, out):
    """Writes the page into `out`, a file open for writing bytes."""
    out.write(page_text(run, stretch).encode("utf-8"))
