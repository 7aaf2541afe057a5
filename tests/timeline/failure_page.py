#!/usr/bin/python3 -B
# A run whose only fetch fails at its very end, with no sample delivered
# (a hand-made timeline and an empty tap): its HTML page is written by
# scripts/timeline and opened by page_check.py, which checks among the rest
# that the failure's label stays inside the plot, that its mark hovers as
# the failed call with what its status means, and that the signal panel
# says that nothing was delivered.
#
#   failure_page.py
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import timeline_test as T  # noqa: E402

FAILED_AT_THE_END = T.names("quillet") + [
    T.call("Qlem_OpenDriver", 0, 1), T.call("Qlem_GetCardInfo", 2, 0.01), T.call("Qlem_ConfigAI", 1500, 0.1),
    T.call("Qlem_StartAI", 1600, 0.05), T.fetch(1600.1, 0.02, 100, status=0x306)]

folder = tempfile.mkdtemp()
try:
    with open(os.path.join(folder, "timeline.json"), "w") as f:
        f.write(T.timeline_text(FAILED_AT_THE_END))
    with open(os.path.join(folder, "tap.csv"), "w") as f:
        f.write(T.tap_text([]))
    page = os.path.join(folder, "timeline.html")
    drawn = subprocess.run([T.SCRIPT, folder, "-o", page], capture_output=True, text=True)
    if drawn.returncode != 0:
        sys.exit(f"FAIL: no page was written: {drawn.stderr}")
    sys.exit(subprocess.run([os.path.join(here, "page_check.py"), folder, page]).returncode)
finally:
    shutil.rmtree(folder, True)
