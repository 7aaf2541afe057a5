#!/usr/bin/python3 -B
# Opens a run's timeline in the offline trace viewer speedscope (installed by
# scripts/setup into build/speedscope), as its user would: its page from
# file:// in headless Chromium, the file given to its import, and checks
# that the viewer took it (it shows a profile, not "Unrecognized format")
# and that its calls per thread equal the timeline's, read from the
# viewer's own export of what it imported.
#
#   speedscope_check.py RUN
import collections
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from runview import records  # noqa: E402

import headless_chromium  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
VIEWER = os.path.abspath(os.path.join(ROOT, "build", "speedscope", "node_modules", "speedscope", "dist", "release",
                                      "index.html"))

folder = sys.argv[1]
timeline = os.path.abspath(os.path.join(folder, "timeline.json"))
if not os.path.exists(VIEWER):
    sys.exit(f"FAIL: no speedscope at {VIEWER} (scripts/setup installs it)")
run = records.read_run([folder])
exported = tempfile.mkdtemp()

browser = headless_chromium.start(prefs={"download.default_directory": exported,
                                         "download.prompt_for_download": False})
try:
    browser.get("file://" + VIEWER)
    WebDriverWait(browser, 60).until(lambda b: b.find_elements(By.CSS_SELECTOR, "input[type=file]"))
    browser.find_element(By.CSS_SELECTOR, "input[type=file]").send_keys(timeline)
    # Either a profile's toolbar ("Export") or the viewer's refusal shows.
    WebDriverWait(browser, 60).until(lambda b: "Export" in b.execute_script("return document.body.innerText")
                                     or "Unrecognized" in b.execute_script("return document.body.innerText"))
    shown = browser.execute_script("return document.body.innerText")
    if "Export" not in shown:
        sys.exit(f"FAIL: speedscope did not take {timeline}: {shown[:300]!r}")
    browser.find_element(By.XPATH, "//*[contains(text(), 'Export')]").click()
    done = lambda: [f for f in os.listdir(exported) if f.endswith(".json")]
    WebDriverWait(browser, 60).until(lambda b: done())
finally:
    browser.quit()

with open(os.path.join(exported, done()[0]), encoding="utf-8") as f:
    export = json.load(f)
# A frame is named after its event and its arguments: "Qlem_StopAI {...}".
frames = [frame["name"].split(" {")[0] for frame in export["shared"]["frames"]]
failures = []
seen = {}
for profile in export["profiles"]:
    opened = collections.Counter(frames[e["frame"]] for e in profile["events"] if e["type"] == "O")
    opened.pop("callback", None)
    seen[profile["name"]] = opened
for tid in {c.tid for c in run.calls}:
    own = collections.Counter(c.name for c in run.calls if c.tid == tid)
    name = f"{run.thread_name(tid)} (tid {tid})"
    found = [calls for profile, calls in seen.items() if profile.endswith(name)]
    if found != [own]:
        failures.append(f"thread {name}: speedscope has {found}, the timeline {dict(own)}")
for failure in failures:
    print(f"FAIL: {failure}")
if not failures:
    print(f"PASS: speedscope imported {len(export['profiles'])} threads, each with the timeline's calls")
sys.exit(1 if failures else 0)
