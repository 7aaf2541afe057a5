#!/usr/bin/python3 -B
# A run of known times, samples and failures (a hand-made timeline and
# tap): six passes of a quillet run, 100 samples 0.2 ms apart in each,
# whose volts rise 0.1 V a millisecond; a start that fails after them and,
# the program's message box answered, a fetch that fails. Its HTML page is
# written by scripts/timeline and opened by page_check.py, which clicks
# cursors A and B at known times and reads their words, filters the list
# of calls by name and status, and moves with "next failure" onto each
# failed call.
#
#   known_page.py
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import timeline_test as T  # noqa: E402

KNOWN = T.names("quillet") + T.passes(6) + [
    T.call("Qlem_StartAI", 200, 0.05, status=0x302), T.call("Qlem_StopAI", 1200, 0.05),
    T.call("Qlem_StartAI", 1300, 0.05), T.fetch(1300.1, 0.02, 100, status=0x306), T.call("Qlem_StopAI", 2300, 0.05)]
ROWS = [f"{t / 1e3:.9f},0,0,{t / 10:.9g},program" for i in range(6) for t in (10.1 + 30 * i + 0.2 * k
                                                                                for k in range(100))]

if __name__ == "__main__":
    sys.exit(T.check_page_of(KNOWN, ROWS))
