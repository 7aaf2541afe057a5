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
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import timeline_test as T  # noqa: E402

FAILED_AT_THE_END = T.names("quillet") + [
    T.call("Qlem_OpenDriver", 0, 1), T.call("Qlem_GetCardInfo", 2, 0.01), T.call("Qlem_ConfigAI", 1500, 0.1),
    T.call("Qlem_StartAI", 1600, 0.05), T.fetch(1600.1, 0.02, 100, status=0x306)]

sys.exit(T.check_page_of(FAILED_AT_THE_END, []))
