#!/usr/bin/python3 -B
# What a run's HTML page costs: for each run folder (scripts/record-run), the
# time scripts/timeline takes to write the page, the page's size, and the
# time headless Chromium takes from opening it to the plot drawn, the last
# also as a ratio to a page of plotly.js alone (one tiny plot), loaded in
# the same browser beside it: the machine's load moves both alike.
#
#   bench/timeline/bench-page.py RUN...     (record a run: scripts/record-run)
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from runview import records  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

REFERENCE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><div id="p"></div>
<script>{plotly}</script><script>
Plotly.newPlot("p", [{{x: [0, 1], y: [0, 1]}}]).then(() => {{ document.body.dataset.drawn = "yes"; }});
</script></body></html>"""


def open_time(browser, page):
    begun = time.monotonic()
    browser.get("file://" + page)
    WebDriverWait(browser, 300).until(lambda b: b.execute_script("return document.body.dataset.drawn === 'yes';"))
    return time.monotonic() - begun


def main(folders):
    import plotly.offline
    work = tempfile.mkdtemp()
    reference = os.path.join(work, "reference.html")
    with open(reference, "w", encoding="utf-8") as f:
        f.write(REFERENCE.format(plotly=plotly.offline.get_plotlyjs()))
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--disable-gpu", "--window-size=1400,1000"):
        options.add_argument(argument)
    # Chromium's sandbox cannot run as root; a user's browser keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    print(f"{'run':<28} {'length':>8} {'samples':>8} {'signal':>8} {'write':>7} {'page':>8} {'open':>7} "
          f"{'open / plotly.js alone':>22}")
    try:
        for folder in folders:
            run = records.read_run([folder])
            span = run.span()
            page = os.path.join(work, os.path.basename(os.path.normpath(folder)) + ".html")
            begun = time.monotonic()
            subprocess.run([os.path.join(ROOT, "scripts", "timeline"), folder, "-o", page], check=True)
            written = time.monotonic() - begun
            alone = open_time(browser, reference)
            opened = open_time(browser, page)
            print(f"{run.name + ' ' + os.path.basename(os.path.normpath(folder)):<28} {span[1] - span[0]:>6.1f} s "
                  f"{sum(len(s.times) for s in run.samples.values()):>8} "
                  f"{sum(len(s.times) for s in run.signal.values()):>8} {written:>5.1f} s "
                  f"{os.path.getsize(page) / 1e6:>5.1f} MB {opened:>5.2f} s {opened / alone:>21.1f}x")
            os.remove(page)
    finally:
        browser.quit()
        os.remove(reference)
        os.rmdir(work)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
