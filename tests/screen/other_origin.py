#!/usr/bin/python3
"""A page of another origin cannot reach a run's screen, even with its token.

    other_origin.py ADDRESS

ADDRESS is the browser address that ./run printed (noVNC's page, with the
bridge's path and token in its fragment). In headless Chromium:

- a page of another origin (http://127.0.0.1:<another port>/, served here)
  opens a WebSocket to the bridge with the run's token: the bridge must
  refuse it;
- the same script on a page of the bridge's own address must connect (so
  that the refusal above is the origin's, not a broken request).

Exit status 0 when both hold, 1 if not.
"""

import functools
import http.server
import sys
import tempfile
import threading
import urllib.parse

from page_shows_screen import browser

# Opens the WebSocket and says how it went: "open", or "refused" once it
# errs or closes without having opened.
TRY_SOCKET = """
const done = arguments[arguments.length - 1];
const socket = new WebSocket(arguments[0], ["binary"]);
socket.onopen = () => { socket.close(); done("open"); };
socket.onerror = () => done("refused");
socket.onclose = () => done("refused");
"""


def bridge_of(address):
    """The bridge's WebSocket address, from the page's address."""
    page = urllib.parse.urlsplit(address)
    fragment = urllib.parse.parse_qs(page.fragment)
    return "ws://%s/%s" % (page.netloc, fragment["path"][0]), "%s://%s" % (page.scheme, page.netloc)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves a folder without a line per request."""

    def log_message(self, *arguments):
        pass


def main(address):
    bridge, own_origin = bridge_of(address)
    with tempfile.TemporaryDirectory() as empty:
        other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=empty))
        try:
            return try_origins(bridge, own_origin, other)
        finally:
            other.shutdown()


def try_origins(bridge, own_origin, other):
    threading.Thread(target=other.serve_forever, daemon=True).start()
    other_origin = "http://127.0.0.1:%d" % other.server_address[1]
    driver = browser()
    driver.set_script_timeout(60)
    held = True
    try:
        for origin, expected in ((other_origin, "refused"), (own_origin, "open")):
            driver.get(origin + "/")
            outcome = driver.execute_async_script(TRY_SOCKET, bridge)
            mark = "ok" if outcome == expected else "FAIL"
            print("%s: a page of %s with the run's token: %s" % (mark, origin, outcome))
            held = held and outcome == expected
    finally:
        driver.quit()
    return held


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(0 if main(sys.argv[1]) else 1)
