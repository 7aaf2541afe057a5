"""The PNG of a run: an overview strip of the whole run (its calls per
thread and what the program did, with the detail's stretch marked), the
detail (the calls, due times, the main thread's time between calls, the
signal and the samples: over a window of the detail, marked in it, where
the detail holds more samples than the panel shows as dots), and the whole
run's figures as a table."""
import textwrap

from . import figures as F
from . import records, style

# The most warnings the picture lists over its overview.
WARNINGS_SHOWN = 3


def draw_run(run, stretch, out):
    """Draws the run into `out`, a file open for writing bytes."""
    import matplotlib.pyplot as plt

    shown = style.padded(stretch)
    # A stretch with more samples than the panel can show as dots shows a
    # window of it in the signal panel, marked in the lanes.
    window = F.signal_window(run, stretch)
    windowed = window != stretch
    signal_shown = style.padded(window) if windowed else shown
    part = records.cut(run, *signal_shown)
    tids = run.tids()
    fig = plt.figure(figsize=(13, 10.5))
    grid = fig.add_gridspec(4, 1, height_ratios=[0.45 + 0.3 * len(tids), 0.6 + 0.5 * len(tids), 3, 1.6],
                            hspace=0.45)
    overview, lanes, signal, table = (fig.add_subplot(grid[i]) for i in range(4))

    handles = {}
    draw_overview(overview, run, tids, shown, handles)
    overview.set_title(f"{run.name}: the whole run ({run.span()[1] - run.span()[0]:.3g} s), "
                       f"the detail below marked", fontsize=10, loc="left")
    draw_lanes(lanes, records.overlapping(run, *shown), F.main_spans(run), tids, shown, handles)
    lanes.set_title(f"detail: {stretch[0]:.4f} s to {stretch[1]:.4f} s, the driver calls per thread",
                    fontsize=10, loc="left")
    if windowed:
        mark_window(lanes, window, shown, len(tids))
    draw_signal(signal, part, handles, F.dropped_spans(run))
    if not delivered(run):
        say_nothing_delivered(signal)
    title = "the signal, and over it the samples the program got (blocks shaded)"
    if windowed:
        title += (f": {window[0]:.4f} s to {window[1]:.4f} s, the detail's first {F.SIGNAL_SAMPLES} samples "
                  f"per channel (marked above)")
    signal.set_title(title, fontsize=10, loc="left")
    lanes.set_xlim(*shown)
    signal.set_xlim(*signal_shown)
    signal.set_xlabel("seconds since Qlem_OpenDriver")
    draw_table(table, run)
    labels = [textwrap.fill(label, 36, subsequent_indent="  ") for label in handles]
    fig.legend(list(handles.values()), labels, loc="upper left", bbox_to_anchor=(0.80, 0.97),
               fontsize=7.5, frameon=False, markerscale=1)
    top = 0.96
    lines = warning_lines(run)
    if lines:
        fig.text(0.01, 0.995, "\n".join(lines), ha="left", va="top", fontsize=8, color="#b00000")
        top -= 0.016 * len(lines)
    fig.subplots_adjust(left=0.13, right=0.79, top=top, bottom=0.03)
    fig.savefig(out, dpi=100, format="png")
    plt.close(fig)


def warning_lines(run):
    """What reading the run warned of, a line each, for over the overview: a
    picture of a run read in part says so on itself. The first
    WARNINGS_SHOWN, and a line that counts the rest."""
    lines = [textwrap.shorten("warning: " + w.said(), 150) for w in run.warnings[:WARNINGS_SHOWN]]
    if len(run.warnings) > WARNINGS_SHOWN:
        lines.append(f"and {len(run.warnings) - WARNINGS_SHOWN} more warnings (the command's standard error)")
    return lines


def lane_ticks(ax, run, tids):
    ax.set_yticks(range(len(tids)))
    ax.set_yticklabels([run.thread_name(t) for t in reversed(tids)], fontsize=8)
    ax.set_ylim(-0.6, max(len(tids), 1) - 0.4 + (0.6 if ax.get_label() == "overview" else 0))


def draw_calls(ax, run, tids, span, handles, height):
    from matplotlib.patches import Patch
    least = (span[1] - span[0]) / 1500  # a call this short is drawn this wide, to be seen
    for lane, tid in enumerate(tids):
        y = len(tids) - 1 - lane
        calls = [c for c in run.calls if c.tid == tid]
        # In the page's order, where calls crowd the operation that takes
        # the time shows.
        for name in style.drawing_order(run.calls):
            bars = [(c.start, max(c.duration, least)) for c in calls if c.name == name]
            if bars:
                ax.broken_barh(bars, (y - height / 2, height), color=style.call_colour(name))
    for name in style.operations(run):
        handles.setdefault(name, Patch(color=style.call_colour(name)))


def draw_overview(ax, run, tids, shown, handles):
    """The calls per thread over the whole run, and over them a row naming
    what the program did: an acquisition, or a prompt, an idle dialog, a
    message box."""
    from matplotlib.patches import Patch, Rectangle
    ax.set_label("overview")
    span = run.span()
    span = (span[0], max(span[1], span[0] + 1e-3))
    draw_calls(ax, run, tids, span, handles, 0.5)
    top = len(tids) - 0.4
    for s in F.overview_spans(run):
        ax.broken_barh([(s.start, s.end - s.start)], (top, 0.5), color=style.SPAN_COLOURS[s.kind])
        handles.setdefault(F.SPAN_LABELS[s.kind], Patch(color=style.SPAN_COLOURS[s.kind]))
        if (s.end - s.start) > 0.12 * (span[1] - span[0]):
            ax.text((s.start + s.end) / 2, top + 0.25, F.SPAN_LABELS[s.kind].split(": ")[-1], ha="center",
                    va="center", fontsize=7.5, clip_on=True)
    mark_dropped(ax, F.dropped_spans(run), handles, (top, 0.5))
    lane_ticks(ax, run, tids)
    ax.add_patch(Rectangle((shown[0], -0.6), max(shown[1] - shown[0], (span[1] - span[0]) / 400), top + 1.1,
                           fill=False, edgecolor="black", linewidth=1.2))
    ax.annotate("detail", (shown[1], -0.6), xytext=(4, 2), textcoords="offset points", fontsize=8)
    ax.set_xlim(span[0] - (span[1] - span[0]) * 0.01, span[1] + (span[1] - span[0]) * 0.01)
    ax.tick_params(axis="x", labelsize=8)


def draw_lanes(ax, run, spans, tids, span, handles):
    """A lane per thread: the calls, the callbacks, the due ticks and the
    main thread's time between calls, named for what the program did."""
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch
    for s in spans:
        if s.end < span[0] or s.start > span[1]:
            continue
        y = len(tids) - 1 - tids.index(run.main)
        ax.broken_barh([(s.start, s.end - s.start)], (y - 0.15, 0.3), color=style.SPAN_COLOURS[s.kind])
        handles.setdefault(F.SPAN_LABELS[s.kind], Patch(color=style.SPAN_COLOURS[s.kind]))
    for lane, tid in enumerate(tids):
        y = len(tids) - 1 - lane
        mine = [(c.start, c.duration) for c in run.callbacks if c.tid == tid]
        ax.broken_barh(mine, (y - 0.4, 0.8), color=style.CALLBACK_COLOUR)
        if mine:
            handles.setdefault("callback", Patch(color=style.CALLBACK_COLOUR))
    draw_calls(ax, run, tids, span, handles, 0.6)
    for lane, tid in enumerate(tids):
        y = len(tids) - 1 - lane
        calls = [c for c in run.calls if c.tid == tid]
        for i, c in enumerate(calls):
            if c.status != 0:
                ax.plot([c.start], [y], marker="X", markersize=10, color="black", linestyle="none")
                # Beyond the middle of the view the label reads leftwards,
                # so that it stays inside the plot.
                leftwards = c.start > (span[0] + span[1]) / 2
                ax.annotate(style.failure_label(c), (c.start, y), xytext=(-6 if leftwards else 6, 8),
                            textcoords="offset points", fontsize=8, ha="right" if leftwards else "left",
                            va="bottom")
                # What the program did next shows as the time until its next call.
                if i + 1 < len(calls):
                    after = calls[i + 1].start - c.end
                    ax.annotate(f"then {after:.3f} s without a driver call", (c.end + after / 2, y - 0.3),
                                xytext=(0, -10), textcoords="offset points", fontsize=8, ha="center")
        dues = [d.time for d in run.dues if d.tid == tid]
        ax.plot(dues, [y + 0.42] * len(dues), linestyle="none", marker="v", markersize=4, color=style.DUE_COLOUR)
        if dues:
            handles.setdefault("a block's due time", Line2D([], [], linestyle="none", marker="v",
                                                            color=style.DUE_COLOUR))
    lane_ticks(ax, run, tids)
    ax.tick_params(axis="x", labelsize=8)


def mark_window(ax, window, shown, lanes):
    """The signal panel's window as a shaded box across the lanes."""
    from matplotlib.patches import Rectangle
    low, high = -0.6, max(lanes, 1) - 0.4
    least = (shown[1] - shown[0]) / 400  # a window this narrow is drawn this wide, to be seen
    ax.add_patch(Rectangle((window[0], low), max(window[1] - window[0], least), high - low, facecolor="#00000014",
                           edgecolor="black", linewidth=1.0, zorder=0.5))
    ax.annotate("the signal below", (max(window[1], window[0] + least), high), xytext=(3, -10),
                textcoords="offset points", fontsize=8)


def draw_signal(ax, run, handles, dropped=None):
    """The signal that was there, the samples the program got over it, the
    first channel's blocks shaded, and the `dropped` spans (by default the
    run's own) hatched."""
    from matplotlib.lines import Line2D
    mark_dropped(ax, F.dropped_spans(run) if dropped is None else dropped, handles)
    for i, key in enumerate(style.channel_keys(run)):
        colour = style.channel_colour(i)
        if key in run.signal:
            ax.plot(run.signal[key].times, run.signal[key].volts, color=colour, linewidth=0.6, alpha=0.35)
        if key in run.samples:
            ax.plot(run.samples[key].times, run.samples[key].volts, linestyle="none", marker=".",
                    markersize=2.5, color=colour)
            if i == 0:
                for start, end in run.channels[key].blocks:
                    ax.axvspan(start, end, color=style.BLOCK_COLOUR, zorder=0, linewidth=0)
        handles.setdefault(style.channel_label(key), Line2D([], [], linestyle="none", marker="o", markersize=4,
                                                            color=colour))
    mark_nonfinite(ax, run, handles)
    ax.set_ylabel("volts")
    ax.tick_params(labelsize=8)


def delivered(run):
    """Whether the program got any sample in the run."""
    return any(channel.count for channel in run.channels.values())


def say_nothing_delivered(ax):
    """The signal panel of a run in which the program got no sample: it says
    so, and has no volts axis of its own to show."""
    ax.text(0.5, 0.5, style.NOTHING_DELIVERED, transform=ax.transAxes, ha="center", va="center", fontsize=10)
    ax.set_yticks([])
    ax.set_ylabel("")


def mark_dropped(ax, spans, handles, y=None):
    """The spans where the driver dropped samples, hatched: across the
    panel, or over the band `y` (bottom, height)."""
    from matplotlib.patches import Patch
    if not spans:
        return
    hatched = dict(facecolor="none", hatch="////", edgecolor=style.DROPPED_COLOUR, linewidth=0)
    for start, end in spans:
        if y is None:
            ax.axvspan(start, end, zorder=0.4, **hatched)
        else:
            ax.broken_barh([(start, end - start)], y, **hatched)
    handles.setdefault(style.DROPPED_LABEL, Patch(**hatched))


def mark_nonfinite(ax, run, handles):
    """A cross at the panel's top edge at the time of each row whose volts
    are not a finite number."""
    from matplotlib.lines import Line2D
    times = [r.time for r in run.nonfinite]
    if not times:
        return
    marks = dict(linestyle="none", marker="x", markersize=6, color=style.NONFINITE_COLOUR)
    ax.plot(times, [0.96] * len(times), transform=ax.get_xaxis_transform(), **marks)
    handles.setdefault(style.NONFINITE_LABEL, Line2D([], [], **marks))


def draw_table(ax, run):
    """The whole run's figures, two columns of name and value."""
    rows = F.figure_table(run)
    half = (len(rows) + 1) // 2
    cells = [list(rows[i]) + (list(rows[i + half]) if i + half < len(rows) else ["", ""]) for i in range(half)]
    ax.axis("off")
    ax.set_title("the figures of the whole run", fontsize=10, loc="left")
    table = ax.table(cellText=cells, colLabels=["figure", "value", "figure", "value"], loc="upper left",
                     cellLoc="left", colWidths=[0.3, 0.12, 0.3, 0.12])
    table.auto_set_font_size(False)
    table.set_fontsize(9)
    table.scale(1, 1.25)


def draw_rows(runs, out):
    """Runs compared: a row each, the signal and the samples of one stretch."""
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(len(runs), 1, figsize=(12, 2.2 * len(runs)), sharex=True, squeeze=False)
    for ax, run in zip(axes[:, 0], runs):
        handles = {}
        draw_signal(ax, run, handles)
        ax.legend(list(handles.values()), list(handles.keys()), loc="upper left", bbox_to_anchor=(1.0, 1.0),
                  fontsize=7, frameon=False)
        values = F.figures(run)
        per_s = values["passes_per_s"] if values["passes_per_s"] is not None else values["callbacks_per_s"]
        rate_text = "" if per_s is None else (
            f", {F.figure_text(per_s)} {'passes' if values['passes_per_s'] is not None else 'callbacks'}/s")
        ax.set_title(f"{run.name}: coverage {F.figure_text(values['coverage'])}{rate_text} in this stretch",
                     fontsize=9, loc="left")
    axes[-1, 0].set_xlabel("seconds since the run's first sample")
    fig.tight_layout()
    fig.savefig(out, dpi=100, format="png")
    plt.close(fig)
