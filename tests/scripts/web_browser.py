"""Headless Chromium driven through chromedriver, for the web app's tests:
elements found by their accessible names (as a screen reader and a user's
automation find them), the page at a phone's and a desktop's width, light
and dark, full-page screenshots kept, files fetched by the page itself."""
import base64
import os
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

# Every wait is bounded; the test as a whole is too (see Watchdog).
WAIT_SECONDS = 60

ROLES = {
    "button": "button, [role=button]",
    "link": "a[href]",
    "select": "select",
    "number": "input[type=number]",
    "checkbox": "input[type=checkbox]",
    "progressbar": "progress, [role=progressbar]",
}


class Watchdog:
    """Ends a test that hangs, saying which step it was at."""

    def __init__(self, seconds):
        self.step = "starting"
        self.timer = threading.Timer(seconds, self.fire)
        self.timer.daemon = True
        self.timer.start()

    def fire(self):
        print("FAILED: the test hung at: " + self.step, flush=True)
        os._exit(2)

    def at(self, step):
        self.step = step
        print("--", step, flush=True)

    def cancel(self):
        self.timer.cancel()


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        if not ok:
            self.count += 1
            print("FAILED: " + what, flush=True)
        return ok


class Browser:
    def __init__(self, work, screenshots):
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--no-first-run",
                         "--disable-dev-shm-usage", "--window-size=1280,900"):
            options.add_argument(argument)
        options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="profile-", dir=work))
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_script_timeout(WAIT_SECONDS)
        self.screenshots = screenshots
        os.makedirs(screenshots, exist_ok=True)
        self.width_px, self.height_px, self.dark = 1280, 900, False

    def quit(self):
        self.driver.quit()

    def open(self, url):
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def view(self, width, height=900, dark=False):
        """The viewport as a phone (narrow, touch-sized) or a desktop shows it."""
        self.width_px, self.height_px, self.dark = width, height, dark
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})

    def horizontal_overflow(self):
        """How many pixels the page is wider than the viewport (0: no horizontal scroll)."""
        return self.js("return document.documentElement.scrollWidth - document.documentElement.clientWidth")

    def screenshot(self, name):
        """The whole page, however long, as NAME.png in the screenshots folder."""
        self.js("window.scrollTo(0, 0)")
        height = self.js("return document.documentElement.scrollHeight")
        png = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": self.width_px, "height": height, "scale": 1}})["data"]
        path = os.path.join(self.screenshots, name + ".png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(png))
        return path

    def all_named(self, role, name):
        # The page narrows the candidates to those shown whose text, label or
        # aria-label holds the name; the browser's accessible name decides.
        candidates = self.js("""
            const [selector, name] = arguments;
            return [...document.querySelectorAll(selector)].filter(e => {
              if (!e.getClientRects().length) return false;
              const said = [e.getAttribute('aria-label'), e.textContent,
                            ...[...(e.labels || [])].map(l => l.textContent)].join(' ');
              return said.includes(name);
            });""", ROLES[role], name)
        found = []
        for element in candidates:
            try:
                if element.is_displayed() and element.accessible_name == name:
                    found.append(element)
            except StaleElementReferenceException:
                pass  # replaced while we looked: the next look finds its successor
        return found

    def named(self, role, name, timeout=WAIT_SECONDS):
        """The one shown element of `role` whose accessible name is `name`."""
        element = None

        def present():
            nonlocal element
            found = self.all_named(role, name)
            element = found[0] if len(found) == 1 else None
            return element is not None
        wait(present, "a %s named %r" % (role, name), timeout)
        return element

    def choose(self, name, label):
        """Picks the option shown as `label` in the select named `name`."""
        select = self.named("select", name)
        for option in select.find_elements("tag name", "option"):
            if option.text == label:
                option.click()
                return
        raise AssertionError("%s offers no %r" % (name, label))

    def fetch(self, url):
        """The bytes at `url` (a blob: URL too) as the page's own fetch gets them."""
        data = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch(arguments[0]).then(r => r.ok ? r.arrayBuffer() : Promise.reject(r.status)).then(buffer => {
              let text = "";
              const bytes = new Uint8Array(buffer);
              for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
              done(btoa(text));
            }, error => done("error:" + error));""", url)
        if data.startswith("error:"):
            raise AssertionError("fetching %s failed: %s" % (url, data))
        return base64.b64decode(data)

    def status(self):
        return self.driver.find_element("id", "status").text


def wait(condition, what, timeout=WAIT_SECONDS):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("waited %d s for %s" % (timeout, what))


def rgb_pixels(path):
    """Width, height and the 8-bit RGB samples of any image ImageMagick reads."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout
    width, height = map(int, size.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return width, height, raw


def write_ppm(path, width, height, pixel):
    """A binary PPM whose pixel (x, y) is `pixel(x, y)`, an (r, g, b) tuple."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            rows += bytes(pixel(x, y))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + rows)


def main(test):
    """Runs `test(browser, failures, watchdog)`; exits non-zero on any failure."""
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="web-app-", dir=os.environ.get("TMPDIR"))
    watchdog = Watchdog(240)
    failures = Failures()
    browser = None
    try:
        browser = Browser(work, os.path.join(build, "test-screenshots", "web-app"))
        test(build, work, browser, failures, watchdog)
    except AssertionError as e:
        failures.check(False, "at %s: %s" % (watchdog.step, e))
    finally:
        if browser:
            browser.quit()
        watchdog.cancel()
    print("screenshots in " + os.path.join("<build>", "test-screenshots", "web-app"))
    sys.exit(1 if failures.count else 0)
