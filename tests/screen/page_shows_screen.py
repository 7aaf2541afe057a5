#!/usr/bin/python3
"""Opens noVNC's page in headless Chromium and checks that it shows the
virtual screen behind it.

    page_shows_screen.py ADDRESS DISPLAY CAPTION FOLDER [close]

- the page connects (noVNC marks its document "noVNC_connected");
- the page's canvas shows what the X display shows: over the part of the
  screen that is not the empty black root (the program's dialog), at most 2%
  of the pixels differ by more than the page's lossy encoding can explain;
- the browser's console shows no error, but the one that Debian's noVNC
  always logs for the package.json it does not ship.

The screen and the page are captured again until they agree (a pass of the
program may repaint between the two captures), for at most 60 s. On failure
both pictures are written to FOLDER. With "close", a click on the dialog's
close box through the page then closes the program, as a user of the page
closes it. Exit status 0 when all holds, 1 if not.
"""

import os
import sys
from io import BytesIO
import time

from PIL import Image, ImageChops, ImageGrab
from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

BOUND_S = 60
# A channel that differs by more than this is a different pixel, not the
# page's encoding of the same one.
CHANNEL_TOLERANCE = 48
MOST_DIFFERENT = 0.02
# The dialog must cover at least this much of the screen, so that a page
# that shows a blank screen cannot agree with one.
LEAST_DIALOG_PIXELS = 200 * 100


def browser():
    """Headless Chromium, driven by Selenium."""
    options = Options()
    for argument in ("--headless=new", "--disable-gpu", "--window-size=1400,1000", "--force-device-scale-factor=1"):
        options.add_argument(argument)
    # Chromium's sandbox cannot run as root; a user's browser keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_connected(driver):
    deadline = time.monotonic() + BOUND_S
    while time.monotonic() < deadline:
        if driver.execute_script('return document.documentElement.classList.contains("noVNC_connected")'):
            return True
        time.sleep(0.1)
    return False


def page_picture(driver):
    """The canvas as the page shows it, without noVNC's own status banner
    over it."""
    driver.execute_script('var s = document.getElementById("noVNC_status"); if (s) s.style.display = "none";')
    canvas = driver.find_element("css selector", "#noVNC_container canvas")
    return Image.open(BytesIO(canvas.screenshot_as_png)).convert("RGB")


def dialog_box(screen):
    """The box around every pixel of the screen that is not black."""
    return screen.convert("L").point(lambda v: 255 if v > 0 else 0).getbbox()


def differing_share(page, screen, box):
    difference = ImageChops.difference(page.crop(box), screen.crop(box)).convert("RGB")
    channels = difference.split()
    masks = [c.point(lambda v: 255 if v > CHANNEL_TOLERANCE else 0) for c in channels]
    differing = ImageChops.lighter(ImageChops.lighter(masks[0], masks[1]), masks[2])
    count = differing.histogram()[255]
    return count / ((box[2] - box[0]) * (box[3] - box[1]))


def click_close_box(driver, box):
    """Clicks the close box at the right of the dialog's caption: the
    caption's last button, about 12 pixels in from its top right corner."""
    canvas = driver.find_element("css selector", "#noVNC_container canvas")
    x, y = box[2] - 12, box[1] + 12
    # Selenium's offsets count from the element's centre.
    ActionChains(driver).move_to_element_with_offset(
        canvas, x - canvas.size["width"] // 2, y - canvas.size["height"] // 2).click().perform()


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser")
            if entry["level"] == "SEVERE" and "package.json" not in entry["message"]]


def main(address, display, caption, folder, then=None):
    driver = browser()
    try:
        driver.get(address)
        if not wait_connected(driver):
            print(f"FAIL: the page {address} did not connect within {BOUND_S} s")
            return 1
        deadline = time.monotonic() + BOUND_S
        while True:
            screen = ImageGrab.grab(xdisplay=display).convert("RGB")
            page = page_picture(driver)
            box = dialog_box(screen)
            share = None
            if page.size == screen.size and box is not None:
                share = differing_share(page, screen, box)
                area = (box[2] - box[0]) * (box[3] - box[1])
                if share <= MOST_DIFFERENT and area >= LEAST_DIALOG_PIXELS:
                    break
            if time.monotonic() > deadline:
                screen.save(f"{folder}/screen.png")
                page.save(f"{folder}/page.png")
                print(f"FAIL: the page does not show the screen's \"{caption}\" within {BOUND_S} s: "
                      f"page {page.size}, screen {screen.size}, dialog box {box}, "
                      f"differing share {share}")
                return 1
            time.sleep(0.2)
        errors = console_errors(driver)
        if errors:
            print("FAIL: the browser's console shows errors:\n  " + "\n  ".join(errors))
            return 1
        print(f"   (the page shows the screen's dialog, {box[2] - box[0]}x{box[3] - box[1]} pixels, "
              f"{share:.2%} of them differing)")
        if then == "close":
            click_close_box(driver, box)
        return 0
    finally:
        driver.quit()


if __name__ == "__main__":
    if len(sys.argv) not in (5, 6) or sys.argv[5:] not in ([], ["close"]):
        print("usage: page_shows_screen.py ADDRESS DISPLAY CAPTION FOLDER [close]", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
