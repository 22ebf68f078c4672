"""Film in the web app, in headless Chromium: reached from the glass's page,
the strip previewed with its frames numbered, a frame moved and one
resized, one turned by keyboard, a quick look at a developed frame with
automatic and with the user's points and turned, chosen frames scanned with
progress, each developed frame shown and downloaded (the turned one turned);
the glass meanwhile busy. At a desktop's and a
phone's width, light and dark."""
import json
import os
import re
import subprocess
import sys
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from escl_server import Served
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from web_browser import main, wait


def box_of(browser, number):
    """Frame NUMBER's box element and its place in mm, as its accessible name says."""
    for element in browser.driver.find_elements("css selector", ".box"):
        name = element.accessible_name
        if name.startswith("Frame %d:" % number):
            w, h, left, top = map(float, re.findall(r"[\d.]+", name.split(":", 1)[1])[:4])
            return element, {"width": w, "height": h, "left": left, "top": top}
    raise AssertionError("no box for frame %d" % number)


def post_json(url, body, headers=None):
    request = urllib.request.Request(url, json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json", **(headers or {})})
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            return answer.status, json.load(answer)
    except urllib.error.HTTPError as e:
        return e.code, json.load(e)


def identify(path, what):
    return subprocess.run(["identify", "-format", what, path], capture_output=True, text=True, check=True).stdout


def test(build, work, browser, failures, watchdog):
    with Served(os.path.join(build, "bin", "zrtscan"), "sim") as served:
        glass, film = served.urls
        watchdog.at("from the glass's page to the film's")
        browser.view(1280)
        browser.open(glass)
        browser.named("link", "Film").click()
        wait(lambda: browser.driver.current_url == film, "the film page")

        watchdog.at("the strip")
        browser.named("button", "Preview strip").click()
        wait(lambda: len(browser.driver.find_elements("css selector", ".box")) > 0, "the frames' boxes")
        count = len(browser.driver.find_elements("css selector", ".box"))
        failures.check(count == 5, "the strip shows its 5 frames, numbered (%d boxes)" % count)

        watchdog.at("moving and resizing frames")
        one, before = box_of(browser, 1)
        ActionChains(browser.driver).move_to_element(one).click_and_hold().move_by_offset(40, 0) \
            .release().perform()
        _, moved = box_of(browser, 1)
        failures.check(moved["left"] > before["left"] + 1 and moved["width"] == before["width"],
                       "a frame dragged moves, keeping its size: %s -> %s" % (before, moved))
        one.send_keys(*[Keys.ARROW_LEFT] * round(moved["left"] - before["left"]))
        _, back = box_of(browser, 1)
        failures.check(abs(back["left"] - before["left"]) < 1, "arrow keys move it back: %s" % back)
        # Put it exactly where the finder had it, so that its scan is comparable.
        while back["left"] - before["left"] > 0.05:
            one.send_keys(Keys.ALT, Keys.ARROW_LEFT)
            _, back = box_of(browser, 1)
        while before["left"] - back["left"] > 0.05:
            one.send_keys(Keys.ALT, Keys.ARROW_RIGHT)
            _, back = box_of(browser, 1)
        two, _ = box_of(browser, 2)
        for _ in range(4):
            two.send_keys(Keys.SHIFT, Keys.ARROW_RIGHT)
        _, wider = box_of(browser, 2)
        failures.check(abs(wider["width"] - before["width"] - 4) < 0.2, "Shift+arrows resize: %s" % wider)

        watchdog.at("a quick look")
        browser.named("select", "Film type")
        browser.named("button", "Develop preview").click()
        wait(lambda: browser.js("const i = document.querySelector('.look img'); return i && i.complete && "
                                "i.naturalWidth > 0 && !i.closest('[hidden]')"), "the quick look")
        automatic = browser.js("return document.querySelector('.look img').src")
        black = browser.named("number", "Black point")
        white = browser.named("number", "White point")
        automatic_white = white.get_attribute("value")
        failures.check(black.get_attribute("value") and white.get_attribute("value"),
                       "the quick look shows the automatic points")
        browser.named("checkbox", "Automatic black and white points").click()
        white.clear()
        white.send_keys("%.2f" % (float(automatic_white) - 0.2))
        browser.named("button", "Develop preview").click()
        wait(lambda: browser.js("return document.querySelector('.look img').src") != automatic,
             "the quick look with the user's points")
        browser.named("checkbox", "Automatic black and white points").click()

        watchdog.at("a frame turned")
        three, _ = box_of(browser, 3)
        three.send_keys("r", "r", Keys.SHIFT, "r")  # two quarters on, one back
        failures.check(browser.named("select", "Turn frame 3").get_attribute("value") == "90",
                       "R on a box turns its frame, and the list says so")
        failures.check("Turned 90 degrees clockwise" in three.accessible_name,
                       "the turned box tells a screen reader: %r" % three.accessible_name)
        browser.named("button", "Develop preview").click()
        wait(lambda: browser.js("const i = document.querySelector('.look img'); return i && i.complete && "
                                "i.alt.startsWith('Frame 3') && i.naturalHeight > i.naturalWidth"),
             "the quick look of frame 3 standing upright")
        status, answer = post_json(film + "api/develop-preview", {"frame": {**box_of(browser, 3)[1], "rotate": 45}})
        failures.check(status == 400 and "90" in answer["error"], "a turn of 45 degrees: %d %s" % (status, answer))

        watchdog.at("scanning chosen frames")
        browser.named("checkbox", "Include frame 4").click()
        browser.named("checkbox", "Include frame 5").click()
        browser.js("""
            window.progressSeen = [];
            new MutationObserver(() => document.querySelectorAll('progress').forEach(p => {
              if (!p.hidden) window.progressSeen.push(Number(p.value));
            })).observe(document.body, {subtree: true, attributes: true, childList: true});""")
        browser.choose("Resolution", "300 dpi")
        browser.choose("Format", "JPEG")
        browser.named("button", "Scan frames").click()
        # While the film scans, the glass is busy: it says so, and starts nothing.
        wait(lambda: json.load(urllib.request.urlopen(glass + "api/state", timeout=30))["state"] == "busy",
             "the glass to say it is busy")
        status, answer = post_json(glass + "api/preview", {})
        failures.check(status == 503 and "busy" in answer["error"],
                       "a preview of the glass while film scans: %d %s" % (status, answer))
        for n in (1, 2, 3):
            browser.named("link", "Frame %d" % n, timeout=120)
        seen = browser.js("return window.progressSeen")
        failures.check(len(seen) > 1 and seen == sorted(seen), "the progress bar grew frame by frame: %s" % seen)
        failures.check(not browser.all_named("link", "Frame 4"), "frames left out are not scanned")
        sizes = {}
        for n in (1, 2, 3):
            path = os.path.join(work, "frame-%d.jpg" % n)
            with open(path, "wb") as f:
                f.write(browser.fetch(browser.named("link", "Frame %d" % n).get_attribute("href")))
            kind, w, h, spread = identify(path, "%m %w %h %[fx:standard_deviation]").split()
            sizes[n] = (int(w), int(h))
            print("frame %d: %s %s x %s, spread %s" % (n, kind, w, h, spread))
            failures.check(kind == "JPEG" and float(spread) > 0.05, "frame %d is a picture, not a blank" % n)
        # At 300 dpi a 36 x 24 mm frame is about 425 x 283 px before its edge is cropped;
        # frame 2 was made 4 mm (47 px) wider.
        failures.check(380 < sizes[1][0] < 440 and 240 < sizes[1][1] < 300 and
                       380 < sizes[3][1] < 440 and 240 < sizes[3][0] < 300,
                       "frames 1 and 3 (turned a quarter) are a frame's size at 300 dpi: %s" % sizes)
        failures.check(abs(sizes[2][0] - sizes[1][0] - 47) <= 4 and sizes[2][1] == sizes[1][1],
                       "the resized frame 2 is 4 mm wider than frame 1: %s" % sizes)
        wait(lambda: not browser.named("button", "Scan frames").get_attribute("disabled"), "the scan's end")
        browser.screenshot("film-1280")
        failures.check(browser.horizontal_overflow() == 0, "no horizontal scroll at 1280 px")
        browser.view(1280, dark=True)
        browser.screenshot("film-1280-dark")

        watchdog.at("the page at 375 px")
        browser.view(375, 812)
        failures.check(browser.horizontal_overflow() == 0,
                       "no horizontal scroll at 375 px (%d px too wide)" % browser.horizontal_overflow())
        browser.screenshot("film-375")
        browser.view(375, 812, dark=True)
        browser.screenshot("film-375-dark")

        watchdog.at("stopping the server")
        status, errors = served.stop()
        failures.check(status == 0, "zrtscan serve ended with %d: %s" % (status, errors))


if __name__ == "__main__":
    main(test)
