"""The command line of scripts/timeline.

    scripts/timeline RUN -o out.png|out.html [-o ...] [--from S --to S] [--figures] [--samples out.csv]
    scripts/timeline --rows RUN RUN... -o out.png [--from S --to S] [--figures]

RUN is a run folder (it holds timeline.json and tap.csv, as ./run PROGRAM
--timeline leaves them) or the two files themselves. One run draws an
overview of the whole run, a detail of one stretch and the whole run's
figures; the stretch is --from to --to, or where neither is given the one
that shows the run best (a few passes after the first, a few callbacks, or
a failure and what followed it). The output's extension decides: .png a
picture, .html a page to zoom and pan in a browser, opened on that stretch;
-o again writes another from the same reading of the files.

--figures prints the whole run's figures, one "name value" a line, then the
detail's stretch as "detail_from_s S" and "detail_to_s S", and the part of
it that the picture's signal panel shows as "signal_from_s S" and
"signal_to_s S" (the whole stretch unless it holds more samples per channel
than the panel shows as dots: then the first of them). --rows draws each
RUN (a folder) as a row of its own, the signal and the samples, with --from
and --to counted from each run's first delivered sample, so that runs
started at different moments are compared over the same stretch; the
figures are then each row's stretch's, each line after its run's name.

--samples writes the run's samples as a table (samples.py): one row per
sample instant (time_s, block, then for each board and channel its volts,
its converter code and the reference signal at its time), under a header
of "#" lines with the run's settings (program, board model, range, rate,
channels, the origin's date and time, units). A run of more rows than a
spreadsheet's 1048576 is written in parts, out.csv, out.2.csv and on, and
the command says so.

A missing, empty, binary or malformed file is an error "timeline:
FILE:LINE: what" (exit status 2), and so is one that no run writes, such as
a trace of another program's making (records.py says which).
A last line cut short, as a killed run leaves it, gets a warning and the
file is read up to its last whole event; a tap without the signal rows
(written when the driver closes) draws the samples alone. An output that
cannot be written, and too little memory for any step, is an error
"timeline: FILE: what" (exit status 2) too; an output is written whole or
not at all (output.py). No error ends in a traceback.
"""
import argparse
import contextlib
import math
import os
import sys

from . import figures as F
from . import output, records
from .channel import Keep


def parse(argv):
    # --help is this file's docstring: its two command lines are the usage,
    # the rest (after the title line) the description, as written.
    _, usage, text = __doc__.split("\n\n", 2)
    parser = argparse.ArgumentParser(prog="timeline", usage="\n" + usage.rstrip(), description=text.rstrip(),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("runs", nargs="+", metavar="RUN", help="a run folder, or its timeline.json and tap.csv")
    parser.add_argument("-o", "--output", action="append", default=[],
                        help="what to write: a picture (.png) or a page (.html); may be given for each")
    parser.add_argument("--from", dest="start", type=float, help="seconds: the detail's start")
    parser.add_argument("--to", dest="end", type=float, help="seconds: the detail's end")
    parser.add_argument("--figures", action="store_true", help="print the figures and the detail's stretch")
    parser.add_argument("--samples", metavar="FILE", help="write the run's samples as a table (.csv)")
    parser.add_argument("--rows", action="store_true",
                        help="each RUN a folder, drawn as a row of its own; --from and --to count from each "
                             "run's first delivered sample")
    options = parser.parse_args(argv)
    if not options.figures and not options.output and not options.samples:
        parser.error("give -o out.png or -o out.html, --figures or --samples out.csv")
    if options.samples is not None and (options.rows or not options.samples.lower().endswith(".csv")):
        parser.error("--samples writes one run's table (.csv)")
    if not all(out.lower().endswith((".png", ".html")) for out in options.output):
        parser.error("the output's name ends in .png or .html")
    if options.rows and (len(options.output) > 1 or any(out.lower().endswith(".html") for out in options.output)):
        parser.error("--rows draws one picture (.png)")
    for name in ("start", "end"):
        value = getattr(options, name)
        if value is not None and not math.isfinite(value):
            parser.error(f"--{'from' if name == 'start' else 'to'} takes a number of seconds")
    return options


def stretch_of(run, options):
    """The detail's stretch: the one asked for, with what is missing of it
    taken from the run, or the one chosen for the run."""
    if options.start is None and options.end is None:
        return F.detail_stretch(run)
    span = run.span()
    start = options.start if options.start is not None else span[0]
    end = options.end if options.end is not None else span[1]
    return (start, end)


# A page holds every sample of its opening stretch and at most this many
# of each channel's others, evenly thinned: with the signal's rows (page.py)
# and plotly.js, a page of any run stays under 100 MB.
PAGE_SAMPLES = 500_000


def rows_kept(options):
    """Which of the tap's rows the outputs need, as records.read_run takes
    it: the figures and a picture need only the rows of the detail's
    stretch, a page those and the others thinned; so a run of any length
    is drawn in memory that does not grow with it."""
    page = any(out.lower().endswith(".html") for out in options.output)

    def keep(run):
        if options.start is None and options.end is None:
            start, end = F.timeline_stretch(run) or (-math.inf, math.inf)
        else:
            start = options.start if options.start is not None else -math.inf
            end = options.end if options.end is not None else math.inf
        if page:
            return Keep(start, end, thin=PAGE_SAMPLES)
        return Keep(start, end, most=F.SIGNAL_SAMPLES)
    return keep


def main(argv):
    """Runs the command; every error is one line "timeline: FILE: what" and
    exit status 2."""
    options = parse(argv)
    # What the command works on now and what it does with it: too little
    # memory, which may strike anywhere, is said of that.
    doing = [" ".join(options.runs), "measure the run"]
    failure = None
    try:
        for out in options.output + ([options.samples] if options.samples else []):
            output.check(out)
        status = draw(options, doing)
        sys.stdout.flush()
        return status
    except (records.InputError, output.OutputError) as e:
        failure = str(e)
    except MemoryError:
        failure = f"{doing[0]}: too little memory to {doing[1]}"
    except OSError as e:  # the figures' own write: a full disk or a closed pipe
        failure = f"standard output: cannot be written ({e.strerror or e})"
        # Python's own flush at the exit would say it again.
        with contextlib.suppress(OSError):
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    # Said out here, once the memory of what failed is let go.
    print(f"timeline: {failure}", file=sys.stderr)
    return 2


def draw(options, doing):
    if options.rows:
        runs = [records.read_run([folder]) for folder in options.runs]
        start = options.start if options.start is not None else -math.inf
        end = options.end if options.end is not None else math.inf
        runs = [records.cut(records.shift(run, records.first_sample(run)), start, end) for run in runs]
        if options.figures:
            for row in runs:
                print("\n".join(f"{row.name} {line}" for line in F.figure_lines(row)))
        if options.output:
            use_agg()
            from . import picture
            doing[:] = [options.output[0], "draw it"]
            write(options.output[0], lambda f: picture.draw_rows(runs, f))
        return 0
    run = records.read_run(options.runs, rows_kept(options))
    stretch = stretch_of(run, options)
    if stretch[1] <= stretch[0]:
        print(f"timeline: the stretch {stretch[0]:g} s to {stretch[1]:g} s is empty", file=sys.stderr)
        return 2
    if options.figures:
        print("\n".join(F.figure_lines(run)))
        window = F.signal_window(run, stretch)
        print(f"detail_from_s {stretch[0]:.6f}\ndetail_to_s {stretch[1]:.6f}")
        print(f"signal_from_s {window[0]:.6f}\nsignal_to_s {window[1]:.6f}")
    if options.samples:
        doing[:] = [options.samples, "write it"]
        from . import samples
        taps = [path for path in records.run_files(options.runs) if path.endswith(".csv")]
        if not taps:
            raise records.InputError(" ".join(options.runs), 0, "no tap (tap.csv) to write the samples of")
        samples.write_samples(run, taps[-1], options.samples)
    for out in options.output:
        doing[:] = [out, "draw it"]
        if out.lower().endswith(".html"):
            from . import page
            write(out, lambda f: page.write_page(run, stretch, f))
        else:
            use_agg()
            from . import picture
            write(out, lambda f: picture.draw_run(run, stretch, f))
    return 0


def write(out, drawing):
    """Draws an output into a file written whole (output.replaced). A value
    that the drawing refuses is said as the output's error, and leaves no
    file behind."""
    try:
        with output.replaced(out) as f:
            drawing(f)
    except (ValueError, ArithmeticError) as e:
        raise output.OutputError(out, f"cannot be drawn ({type(e).__name__}: {e})") from None


def use_agg():
    import matplotlib
    matplotlib.use("Agg")
