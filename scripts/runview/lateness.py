"""How late the callbacks of a console run were, from its text trace: each
callback's start, and the return of the fetch it made, minus its block's
due time; the median, the 99th percentile and the worst of each, against
the goals (1 ms at the 99th percentile, 5 ms at worst).

    python3 -m runview.lateness TRACE BLOCKS WHAT

counts the first BLOCKS callbacks and prints two lines, each led by WHAT.
"""
import sys

from .figures import percentile
from .records import TraceCall, TraceCallback, read_trace

GOAL_P99_MS, GOAL_WORST_MS = 1.0, 5.0


def lateness(entries, blocks):
    """The callbacks' starts and their fetches' returns, each minus its
    block's due time, in milliseconds."""
    starts, returns = [], []
    due = None
    for entry in entries:
        if isinstance(entry, TraceCallback) and len(starts) < blocks:
            due = entry.due_ms
            starts.append(entry.time_ms - due)
        elif isinstance(entry, TraceCall) and entry.name == "Qlem_GetAIBuffer" and due is not None:
            returns.append(entry.time_ms - due)
            due = None
    return starts, returns


def report(what, name, values):
    if not values:
        return f"   {what:<18} {name:<15} (0): none"
    p99, worst = percentile(values, 0.99), max(values)
    return (f"   {what:<18} {name:<15} ({len(values)}): median {percentile(values, 0.5):.3f} ms, "
            f"p99 {p99:.3f} ms ({p99 / GOAL_P99_MS:.2f} x goal 1 ms), "
            f"worst {worst:.3f} ms ({worst / GOAL_WORST_MS:.2f} x goal 5 ms)")


def main(argv):
    trace, blocks, what = argv[0], int(argv[1]), argv[2]
    starts, returns = lateness(read_trace(trace), blocks)
    print(report(what, "callback start", starts))
    print(report(what, "fetch return", returns))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
