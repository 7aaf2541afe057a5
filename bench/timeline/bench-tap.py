#!/usr/bin/python3 -B
# What a long run costs scripts/timeline: for taps of a growing number of
# samples (one channel at 250 kHz, a continuous run as dravik's with a
# callback for each block of 32768 samples), the time
# and the peak memory of drawing the picture and of writing the page, and
# the page's size. Each size's time and memory are also given as a ratio to
# the smallest size's, measured in the same run: the machine's load moves
# them alike. The last lines carry the growth per million samples between
# the two largest sizes on to a tap of 2 GB (57 million samples), beside the
# goal of 1 GB and 2 minutes.
#
#   bench/timeline/bench-tap.py [MILLIONS...]     (default: 1 10 20)
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TIMELINE = os.path.join(ROOT, "scripts", "timeline")
PERIOD_S = 4e-6          # 250 kHz
SIGNAL_STEP_S = 20e-6    # the driver's signal rows, at most a million per channel
LONG_TAP_SAMPLES = 57e6  # about 2 GB of tap rows
GOAL_MB, GOAL_S = 1000, 120


def write_run(folder, samples):
    """A continuous run's timeline (its open and a callback every 32768
    samples, as dravik's) and tap (`samples` rows, then the signal rows the
    driver writes at its close)."""
    block_s = 32768 * PERIOD_S
    with open(os.path.join(folder, "timeline.json"), "w") as f:
        f.write('[\n{"name":"process_name","ph":"M","pid":1,"tid":1,"args":{"name":"dravik"}},\n'
                '{"name":"thread_name","ph":"M","pid":1,"tid":1,"args":{"name":"main"}},\n'
                '{"name":"Qlem_OpenDriver","cat":"call","ph":"X","ts":0,"dur":5,"pid":1,"tid":1,'
                '"args":{"status":0}},\n')
        for k in range(1, int(samples // 32768) + 1):
            due = (0.001 + k * block_s) * 1e6
            f.write(f'{{"name":"callback","cat":"callback","ph":"X","ts":{due + 50:.3f},"dur":200,"pid":1,"tid":2,'
                    f'"args":{{"board":0,"block":{k},"due":{due:.3f}}}}},\n')
    length = samples * PERIOD_S
    step = max(SIGNAL_STEP_S, length / 1e6)
    with open(os.path.join(folder, "tap.csv"), "w") as f:
        f.write("time_s,board,channel,volts,source\n")
        f.writelines(f"{0.001 + i * PERIOD_S:.9f},0,0,{(i % 997) / 997:.9g},program\n" for i in range(samples))
        f.writelines(f"{0.001 + k * step:.9f},0,0,{(k % 997) / 997:.9g},signal\n" for k in range(int(length / step)))
    return os.path.getsize(os.path.join(folder, "tap.csv"))


def measured(args):
    """The command's wall time in seconds and its peak resident memory in MB."""
    begun = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"bench-tap: {' '.join(args)} failed")
    return time.monotonic() - begun, usage.ru_maxrss / 1024


def main(millions):
    print(f"{'samples':>9} {'tap':>8} {'picture':>8} {'memory':>8} {'page':>8} {'memory':>8} {'page size':>9}"
          f" {'picture ÷ first':>16} {'page ÷ first':>13}")
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for share in millions:
            samples = int(share * 1e6)
            tap = write_run(work, samples)
            picture = measured([TIMELINE, work, "-o", os.path.join(work, "run.png")])
            page = measured([TIMELINE, work, "-o", os.path.join(work, "run.html")])
            size = os.path.getsize(os.path.join(work, "run.html"))
            rows.append((samples, picture, page))
            first = rows[0]
            print(f"{samples:>9} {tap / 1e6:>5.0f} MB {picture[0]:>6.1f} s {picture[1]:>5.0f} MB {page[0]:>6.1f} s "
                  f"{page[1]:>5.0f} MB {size / 1e6:>6.0f} MB {picture[0] / first[1][0]:>7.2f}x t "
                  f"{picture[1] / first[1][1]:>4.2f}x m {page[0] / first[2][0]:>5.2f}x t {page[1] / first[2][1]:>4.2f}x m")
    if len(rows) > 1:
        # The growth between the two largest sizes: the signal's rows stop
        # growing at the driver's million a channel.
        (a, pa, ga), (b, pb, gb) = rows[-2], rows[-1]
        for what, x, y in (("picture", pa, pb), ("page", ga, gb)):
            per_s = (y[0] - x[0]) / (b - a) * 1e6
            per_mb = (y[1] - x[1]) / (b - a) * 1e6
            at_s = y[0] + per_s * (LONG_TAP_SAMPLES - b) / 1e6
            at_mb = y[1] + per_mb * (LONG_TAP_SAMPLES - b) / 1e6
            print(f"{what}: {per_s:.1f} s and {per_mb:.0f} MB more per million samples; carried on to "
                  f"{LONG_TAP_SAMPLES / 1e6:.0f} million: {at_s:.0f} s, {at_mb:.0f} MB (goal: {GOAL_S} s, {GOAL_MB} MB)")
    return 0


if __name__ == "__main__":
    sys.exit(main([float(m) for m in sys.argv[1:]] or [1, 10, 20]))
