#!/usr/bin/python3 -B
# Opens a run's HTML page (scripts/timeline RUN -o page.html) in headless
# Chromium and checks what the page promises:
#   - it loads with no network request: every request the browser made is
#     of the page itself (file:, data: or blob:);
#   - the browser's console shows no error;
#   - the plot holds a lane for each thread of the run's timeline and a
#     signal and a samples trace for each channel of its tap (read from the
#     plot's own data in the page);
#   - a screenshot of it is not blank;
#   - every number a hover names is that number: the page's own hover text
#     (plotly's, as a pointer on the mark shows it) of a call of each
#     operation, a callback, a span of the main thread between its calls
#     and a phase of the whole run, against their starts, lengths and
#     lateness in the timeline;
#   - at the whole run's view, a lane that calls fill for most of its time
#     is filled by the colour of the operation that takes most of that time
#     (counted in a screenshot's pixels along the lane);
#   - each failed call's mark hovers as that call, with its status and what
#     it means, and its label lies inside the plot at the opening view and
#     at the whole run's view; a run without a delivered sample says so in
#     its signal panel;
#   - from the opening view, the buttons "next ..." and "previous ..." move
#     the view, at its zoom, onto each pass's fetch, callback and failed
#     call in turn (their starts in the timeline).
#   - two clicks on the plot set cursors A and B: the page says the time
#     from A to B and, for each channel, the volts of its samples nearest A
#     and B, their difference and the samples from A to B (the run's own);
#   - the list of calls, filtered by part of a name and by status, lists
#     exactly the run's calls that match, and "next failure" moves the view
#     onto each failed call in turn and marks its row.
# Prints how long the page took to draw (load to plot drawn).
#
#   page_check.py RUN PAGE
import collections
import io
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from runview import figures, records, style  # noqa: E402

import headless_chromium  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

folder, page = sys.argv[1], os.path.abspath(sys.argv[2])
run = records.read_run([folder])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


# The page's hover of one mark: the view is moved onto it, plotly is asked to
# hover the pixel at its middle as a pointer would, and the lines of the
# hover box are read.
HOVER_SCRIPT = """
const [name, axis, point, start, end, kind, alone] = arguments;
const p = document.querySelector('.js-plotly-plot');
const curve = p._fullData.findIndex(t => t.name === name && t.yaxis === axis && t.type === kind);
if (curve < 0) return null;
const room = Math.max(end - start, 1e-4);
// Alone: the other traces are hidden meanwhile, so that a mark beside or
// over it (a call inside a callback, a call's start mark) does not answer.
const saved = p.data.map(t => t.visible === undefined ? true : t.visible);
const others = saved.map((_, i) => i).filter(i => alone && i !== curve);
const restyle = (values) => others.length ? Plotly.restyle(p, {visible: values}, others) : Promise.resolve();
return Plotly.relayout(p, {'xaxis3.range': [start - room, end + room]})
    .then(() => restyle(false)).then(() => {
    // The pointer at the mark's middle in time, on its lane.
    const trace = p._fullData[curve];
    const x = p._fullLayout[trace.xaxis.replace('x', 'xaxis')], y = p._fullLayout[trace.yaxis.replace('y', 'yaxis')];
    Plotly.Fx.hover(p, {xpx: x.l2p((start + end) / 2), ypx: y.l2p(trace.y[point])}, trace.xaxis + trace.yaxis);
    const box = p.querySelector('.hoverlayer .hovertext text.nums');
    if (box === null) return null;
    const lines = Array.from(box.querySelectorAll('tspan.line')).map(t => t.textContent);
    return lines.length ? lines.join(' | ') : box.textContent;
}).then(text => restyle(others.map(i => saved[i])).then(() => { Plotly.Fx.unhover(p); return text; }));
"""


# The failure labels' left and right ends and the plot's, in pixels.
LABELS_SCRIPT = """
const p = document.querySelector('.js-plotly-plot');
const box = p.getBoundingClientRect(), x = p._fullLayout.xaxis;
const labels = Array.from(p.querySelectorAll('.textpoint text')).map(t => t.getBoundingClientRect())
    .map(r => [r.left, r.right]);
const said = (p._fullLayout.annotations || []).map(a => a.text);
return [labels, [box.left + x._offset, box.left + x._offset + x._length], said];
"""


# Clicks a move button and gives the view's range once it has moved (or,
# at the last mark, once the click has had its turn).
MOVE_SCRIPT = """
const [kind, ahead] = arguments;
const p = document.querySelector('.js-plotly-plot');
const button = document.querySelector(`#moves button[data-kind="${kind}"][data-ahead="${ahead}"]`);
if (button === null) return null;
const before = p._fullLayout.xaxis3.range.map(Number);
const moved = new Promise(resolve => p.once('plotly_relayout', () => resolve()));
button.click();
return Promise.race([moved, new Promise(resolve => setTimeout(resolve, 2000))])
    .then(() => p._fullLayout.xaxis3.range.map(Number));
"""
OPENING_SCRIPT = """
const p = document.querySelector('.js-plotly-plot');
return Plotly.relayout(p, {'xaxis3.range': arguments[0]}).then(() => p._fullLayout.xaxis3.range.map(Number));
"""


def move_checks(browser, run):
    """Three moves ahead and one back for each kind of mark, from the
    opening view; what was found wrong, as texts."""
    kinds = {"pass": [c.start for c in run.main_calls() if c.name in records.FETCHES],
             "callback": [c.start for c in run.callbacks],
             "failure": [c.start for c in run.calls if c.status != 0]}
    opening = browser.execute_script("return document.querySelector('.js-plotly-plot').layout.xaxis3.range")
    wrong = []
    for kind, times in kinds.items():
        if not times:
            continue
        start = browser.execute_script("return (async () => { " + OPENING_SCRIPT + " })();", opening)
        width, centre = start[1] - start[0], (start[0] + start[1]) / 2
        ahead = [t for t in times if t > centre + width * 1e-6]
        wanted = ahead[:3] + ([ahead[1]] if len(ahead) >= 3 else [])
        for step, target in zip(("yes", "yes", "yes", "no"), wanted):
            view = browser.execute_script("return (async () => { " + MOVE_SCRIPT + " })();", kind, step)
            if view is None:
                wrong.append(f"no button moves to the {'next' if step == 'yes' else 'previous'} {kind}")
                break
            if abs((view[0] + view[1]) / 2 - target) > width * 1e-3 or abs(view[1] - view[0] - width) > width * 1e-3:
                wrong.append(f"a move to the {'next' if step == 'yes' else 'previous'} {kind} shows {view}, not "
                             f"{width:.6f} s around {target:.6f} s")
                break
    return wrong


# Where a time lies on the page, in the viewport's pixels: its x, and the
# middle of the signal panel; the plot's own box.
PIXEL_SCRIPT = """
const p = document.querySelector('.js-plotly-plot');
const box = p.getBoundingClientRect(), layout = p._fullLayout;
const x = layout.xaxis || layout.xaxis2 || layout.xaxis3, y = layout.yaxis2 || layout.yaxis || layout.yaxis3;
return [arguments[0].map(t => box.left + x._offset + x.l2p(t)), box.top + y._offset + y._length / 2,
        [box.left + box.width / 2, box.top + box.height / 2]];
"""


def click_at_times(browser, times):
    """Clicks the signal panel at each time, as a pointer would."""
    from selenium.webdriver.common.action_chains import ActionChains
    plot = browser.find_element("css selector", ".js-plotly-plot")
    xs, y, centre = browser.execute_script(PIXEL_SCRIPT, times)
    for x in xs:
        ActionChains(browser).move_to_element_with_offset(plot, round(x - centre[0]), round(y - centre[1])) \
            .click().perform()


def cursor_checks(browser, run):
    """Cursors A and B set by two clicks a quarter period after two samples
    of the opening view seven apart (or at a quarter and three quarters of
    the view, for a run without samples there); the page's words against
    the run's samples. What was found wrong, as texts."""
    import numpy
    opening = browser.execute_script("return document.querySelector('.js-plotly-plot').layout.xaxis3.range")
    part = records.cut(run, *opening)
    # A channel's samples in the opening view, which the page holds every
    # one of, or else its first samples.
    key = next((k for k in sorted(part.samples) if len(part.samples[k].times) >= 12), None)
    if key is None:
        part = run
        key = next((k for k in sorted(part.samples) if len(part.samples[k].times) >= 12), None)
    if key is None:
        width = opening[1] - opening[0]
        a, b, view = opening[0] + width / 4, opening[0] + 3 * width / 4, opening
    else:
        times = part.samples[key].times
        period = run.channels[key].period
        a, b = times[2] + period / 4, times[9] + period / 4
        view = [times[2] - 3 * period, times[9] + 3 * period]
    browser.execute_script("return (async () => { " + OPENING_SCRIPT + " })();", view)
    click_at_times(browser, [a, b])
    said = browser.find_element("id", "cursors").text
    browser.find_element("id", "clear-cursors").click()
    wrong = []
    pixel = (view[1] - view[0]) / 1000
    found = re.search(r"A (-?[\d.]+) s; B (-?[\d.]+) s; B - A: \u0394t ([+-][\d.]+) ms", said)
    if not found or abs(float(found[1]) - a) > 2 * pixel or abs(float(found[2]) - b) > 2 * pixel \
            or abs(float(found[3]) / 1e3 - (b - a)) > 2 * pixel:
        return [f"the cursors at {a:.6f} and {b:.6f} s say {said!r}"]
    for k in style.channel_keys(run):
        if k not in run.samples:
            continue
        series = run.samples[k]
        nearest = lambda t: series.volts[min(range(len(series.times)), key=lambda i: abs(series.times[i] - t))]
        va, vb = (float(numpy.float32(nearest(t))) for t in (a, b))
        between = sum(1 for t in series.times if a <= t <= b)
        words = re.search(re.escape(style.channel_label(k)) + r": \u0394V ([+-][\d.]+) V \(A (-?[\d.]+) V, "
                          r"B (-?[\d.]+) V\), (\d+) samples from A to B", said)
        if not words or int(words[4]) != between or any(
                abs(float(got) - want) > 1e-4 for got, want in zip(words.groups()[:3], (vb - va, va, vb))):
            wrong.append(f"the cursors at {a:.6f} and {b:.6f} s say {said!r}, not for {style.channel_label(k)} "
                         f"\u0394V {vb - va:+.4f} V (A {va:.4f} V, B {vb:.4f} V) and {between} samples")
    return wrong


# Sets the list's filter and gives what it then shows: its words and the
# start of each listed call, with whether its row is marked as failed.
FILTER_SCRIPT = """
const [name, status] = arguments;
const field = document.getElementById('call-name'), choice = document.getElementById('call-status');
field.value = name;
field.dispatchEvent(new Event('input'));
choice.value = status;
choice.dispatchEvent(new Event('change'));
return [document.getElementById('calls-shown').textContent,
        Array.from(document.querySelectorAll('#calls tbody tr')).map(r => r.cells[0].textContent)];
"""
CHOSEN_SCRIPT = """
const row = document.querySelector('#calls tbody tr.chosen');
const range = document.querySelector('.js-plotly-plot')._fullLayout.xaxis3.range.map(Number);
return [row === null ? null : row.cells[0].textContent, (range[0] + range[1]) / 2];
"""


def call_list_checks(browser, run):
    """The list of calls under filters of name and status (a table of
    cases), and "next failure" from the opening view; what was found
    wrong, as texts."""
    wrong = []
    first = style.operations(run)[0] if run.calls else "Qlem_"
    cases = [("", "all"), ("", "failed"), ("", "succeeded"), (first[5:].lower(), "all"), (first[5:], "succeeded")]
    cases += [(c.name[5:], "failed") for c in run.calls if c.status != 0][:2]
    for name, status in cases:
        wanted = [c for c in run.calls if name.lower() in c.name.lower()
                  and status in ("all", "failed" if c.status else "succeeded")]
        words, starts = browser.execute_script(FILTER_SCRIPT, name, status)
        listed = [f"{c.start:.6f}" for c in wanted][:500]
        if not words.startswith(f"{len(wanted)} ") or starts != listed:
            wrong.append(f"the calls named {name!r} of status {status} list {words!r} {starts[:4]}..., not the "
                         f"{len(wanted)} from {listed[:4]}...")
    browser.execute_script(FILTER_SCRIPT, "", "all")
    opening = browser.execute_script("return document.querySelector('.js-plotly-plot').layout.xaxis3.range")
    view = browser.execute_script("return (async () => { " + OPENING_SCRIPT + " })();", opening)
    centre = (view[0] + view[1]) / 2
    ahead = [c.start for c in run.calls if c.status != 0 and c.start > centre + (view[1] - view[0]) * 1e-6]
    for target in ahead[:3]:
        browser.execute_script("return (async () => { " + MOVE_SCRIPT.replace(
            "#moves button[data-kind=\"${kind}\"][data-ahead=\"${ahead}\"]", "#next-failure") + " })();", "", "")
        row, centre = browser.execute_script(CHOSEN_SCRIPT)
        if row != f"{target:.6f}" or abs(centre - target) > (view[1] - view[0]) * 1e-3:
            wrong.append(f"next failure shows {centre:.6f} s with the row {row} marked, not {target:.6f} s")
            break
    return wrong


def failure_checks(browser, run):
    """The failed calls' hovers and labels, and the word of a run without
    a delivered sample; what was found wrong, as texts."""
    wrong = []
    failed = [c for c in run.calls if c.status != 0]
    for view in ("opening", "whole run"):
        if view == "whole run":
            browser.execute_script("return (async () => { " + LANES_SCRIPT + " })();", *run.span())
        labels, plot, said = browser.execute_script(LABELS_SCRIPT)
        if len(labels) != len(failed):
            wrong.append(f"{len(labels)} failure labels at the {view} view, for {len(failed)} failed calls")
        for left, right in labels:
            # A label wholly beside the plot is clipped away with its mark;
            # one that reaches into it must lie inside it.
            if right < plot[0] or left > plot[1]:
                continue
            if left < plot[0] - 1 or right > plot[1] + 1:
                wrong.append(f"a failure label from {left:.0f} to {right:.0f} px at the {view} view, outside the "
                             f"plot's {plot[0]:.0f} to {plot[1]:.0f} px")
    delivered = any(channel.count for channel in run.channels.values())
    if delivered == (style.NOTHING_DELIVERED in said):
        wrong.append(f"the signal panel's words {said} for a run that delivered {'some' if delivered else 'no'} "
                     f"samples")
    for name in sorted({c.name for c in failed}):
        calls = [c for c in failed if c.name == name]
        for k, c in enumerate(calls):
            # As a pointer on the mark finds it, among the call's own bar
            # and marks and those beside it.
            text = hover_text(browser, f"{name} failed", "y", k, c.start, c.start, "scatter", False)
            wanted = [f"{name}(", f"status {c.status} (0x{c.status:04X}: {style.status_meaning(c.status)})",
                      f"from {c.start:.6f} s"]
            if text is None or not all(w in text for w in wanted):
                wrong.append(f"the failure mark of {name} #{k} hovers as {text!r}, not {wanted}")
    return wrong


def hover_text(browser, name, axis, point, start, end, kind="bar", alone=True):
    return browser.execute_script("return (async () => { " + HOVER_SCRIPT + " })();", name, axis, point, start, end,
                                  kind, alone)


def hover_cases(run):
    """(what, trace name, its y axis, point, start, end, the texts its hover
    must hold): the middle one of each kind of mark."""
    cases = []
    for name in style.operations(run):
        calls = [c for c in run.calls if c.name == name]
        c = calls[len(calls) // 2]
        cases.append((f"call {name}", name, "y", len(calls) // 2, c.start, c.end,
                      [f"from {c.start:.6f} s, {c.duration * 1e3:.3f} ms long", f"status {c.status}"]))
    if run.callbacks:
        k = len(run.callbacks) // 2
        c = run.callbacks[k]
        cases.append(("callback", "callback", "y", k, c.start, c.start + c.duration,
                      [f"callback of block {c.block}", f"from {c.start:.6f} s, {c.duration * 1e3:.3f} ms long",
                       f"started {(c.start - c.due) * 1e3:.3f} ms after its due time"]))
    for axis, spans, decimals in (("y", figures.main_spans(run), 6), ("y3", figures.overview_spans(run), 3)):
        for kind, label in figures.SPAN_LABELS.items():
            own = [s for s in spans if s.kind == kind]
            if own:
                s = own[len(own) // 2]
                cases.append((f"{label} ({axis})", label, axis, len(own) // 2, s.start, s.end,
                              [f"from {s.start:.{decimals}f} s, {s.end - s.start:.{decimals}f} s long"]))
    return cases


def hover_checks(browser, run):
    """Each hover case with the text the page's hover showed."""
    return [(case, hover_text(browser, *case[1:6])) for case in hover_cases(run)]


# The pixel row through each lane of the plot at the whole run's view, in
# the screenshot's coordinates: the lane's y and the plot's x from and to.
LANES_SCRIPT = """
const [start, end] = arguments;
const p = document.querySelector('.js-plotly-plot');
return Plotly.relayout(p, {'xaxis3.range': [start, end]}).then(() => {
    const box = p.getBoundingClientRect(), x = p._fullLayout.xaxis, y = p._fullLayout.yaxis;
    return y.tickvals.map(v => [Math.round(box.top + y._offset + y.l2p(v)),
                                Math.round(box.left + x._offset), Math.round(box.left + x._offset + x._length)]);
});
"""


def lane_pixels(browser, run):
    """Each lane's thread and the colours of the pixels along it, from top
    to bottom, at the whole run's view."""
    from PIL import Image
    span = run.span()
    rows = browser.execute_script("return (async () => { " + LANES_SCRIPT + " })();", *span)
    picture = Image.open(io.BytesIO(browser.get_screenshot_as_png())).convert("RGB")
    tids = run.tids()  # lane 0 at the top: the highest tick value
    lanes = []
    for tid, (y, x0, x1) in zip(tids, sorted(rows, key=lambda r: r[0])):
        lanes.append((tid, [picture.getpixel((x, y)) for x in range(x0, x1)]))
    return lanes


def colour_of(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (1, 3, 5))


browser = headless_chromium.start(capabilities={"goog:loggingPrefs": {"browser": "ALL", "performance": "ALL"}})
try:
    begun = time.monotonic()
    browser.get("file://" + page)
    # The page marks its body once plotly has drawn the plot; a page whose
    # plotly.js did not load never will.
    WebDriverWait(browser, 120).until(lambda b: b.execute_script(
        "return document.body !== null && (document.body.dataset.drawn === 'yes'"
        " || (document.readyState === 'complete' && typeof Plotly === 'undefined'));"))
    drawn = time.monotonic() - begun
    plot = json.loads(browser.execute_script(
        "const p = document.querySelector('.js-plotly-plot');"
        "return JSON.stringify(p === null || document.body.dataset.drawn !== 'yes' ? null"
        " : {names: p.data.map(t => t.name || ''), lanes: p._fullLayout.yaxis.ticktext});"))
    screenshot = browser.get_screenshot_as_png()
    failures_seen = failure_checks(browser, run)
    moves_seen = move_checks(browser, run)
    cursors_seen = cursor_checks(browser, run)
    calls_seen = call_list_checks(browser, run)
    hovers = hover_checks(browser, run)
    lanes = lane_pixels(browser, run)
    requests = []
    for entry in browser.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            requests.append(message["params"]["request"]["url"])
    console = browser.get_log("browser")
finally:
    browser.quit()

outside = [url for url in requests if not url.startswith(("file:", "data:", "blob:"))]
check(not outside, f"requests outside the page: {outside[:5]}")
errors = [line["message"] for line in console if line["level"] == "SEVERE"]
check(not errors, f"console errors: {errors[:5]}")
threads = [run.thread_name(t) for t in reversed(run.tids())]
check(plot is not None, "the plot was not drawn")
plot = plot or {"lanes": [], "names": []}
check(plot["lanes"] == threads, f"the lanes {plot['lanes']} are not the run's threads {threads}")
for key in style.channel_keys(run):
    for what in ("signal", "samples") if key in run.signal else ("samples",):
        name = f"{style.channel_label(key)}: the {what}"
        check(plot["names"].count(name) == 1, f"no one trace \"{name}\" in {sorted(set(plot['names']))}")

failures += failures_seen + moves_seen + cursors_seen + calls_seen
for (what, name, axis, point, start, end, wanted), text in hovers:
    check(text is not None and all(w in text for w in wanted),
          f"the hover of {what} #{point} says {text!r}, not {wanted}")
check(any(case[0] == "callback" for case, _ in hovers) == bool(run.callbacks), "no callback's hover read")

span = run.span()
for tid, pixels in lanes:
    time = collections.Counter()
    for c in run.calls:
        if c.tid == tid:
            time[style.call_colour(c.name)] += c.duration
    if sum(time.values()) < 0.5 * (span[1] - span[0]):
        continue  # a lane mostly between calls: no colour fills it
    call_colours = {colour_of(c): c for c in time}
    seen = collections.Counter(call_colours[p] for p in pixels if p in call_colours)
    most = time.most_common(1)[0][0]
    check(seen and seen.most_common(1)[0][0] == most,
          f"{run.thread_name(tid)}'s lane at the whole run's view is mostly {seen.most_common(2)} pixels, "
          f"though {most} takes {time[most] / sum(time.values()):.1%} of its calls' time")

from PIL import Image  # noqa: E402

picture = Image.open(io.BytesIO(screenshot)).convert("RGB")
colours = picture.getcolors(maxcolors=1 << 20) or []
check(len(colours) > 20, f"the screenshot holds {len(colours)} colours: blank")

for failure in failures:
    print(f"FAIL: {failure}")
if not failures:
    print(f"PASS: the page of {len(threads)} lanes and {len(style.channel_keys(run))} channels drawn in "
          f"{drawn:.2f} s, {len(requests)} requests, all of the page; {len(hovers)} hovers read")
sys.exit(1 if failures else 0)
