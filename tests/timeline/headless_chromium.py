"""Debian's Chromium, headless, driven through its WebDriver: the browser
that the page checks open a run's page in."""
import os

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def start(prefs=None, capabilities=None):
    """A headless Chromium of 1400 x 1000 pixels, with Chromium's `prefs`
    and the WebDriver's `capabilities` (dicts) where given."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--disable-gpu", "--window-size=1400,1000", "--disable-dev-shm-usage"):
        options.add_argument(argument)
    # Chromium's sandbox cannot run as root; a user's browser keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if prefs:
        options.add_experimental_option("prefs", prefs)
    for name, value in (capabilities or {}).items():
        options.set_capability(name, value)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
