"""The glass in the web app, in headless Chromium: a preview, an area typed
and one dragged, scans whose downloads are the scene's region in size and
content, a document of three pages (one added then deleted, one moved) as
one PDF, at a desktop's and a phone's width, light and dark. Then, on a few
lines of text and two prints lying askew below the blocks: line art, a
searchable PDF and a searchable document read back, and the prints split
into photos."""
import http.client
import json
import os
import re
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
from escl_server import Served
from selenium.webdriver.common.action_chains import ActionChains
from web_browser import main, rgb_pixels, wait, write_ppm

SCENE_DPI = 300
BLOCK = 118  # 10 mm at 300 dpi
COLOURS = [(200, 30, 30), (30, 160, 40), (40, 60, 200), (230, 200, 40), (20, 20, 20), (160, 60, 180), (240, 240, 240)]


def scene_colour(x, y):
    return COLOURS[(x // BLOCK + 3 * (y // BLOCK)) % len(COLOURS)]


def mm_to_px(mm, dpi):
    return mm / 25.4 * dpi


def region_match(path, area, dpi):
    """How well the scan follows the scene's region it should show: the least,
    over the three channels, of the correlation between the two (the
    scanner's tone curve changes the values, not where they change)."""
    width, height, raw = rgb_pixels(path)
    step = SCENE_DPI / dpi
    x0, y0 = mm_to_px(area["left"], SCENE_DPI), mm_to_px(area["top"], SCENE_DPI)
    pairs = [[], [], []]
    for j in range(0, height, 2):
        for i in range(0, width, 2):
            sx, sy = x0 + (i + 0.5) * step, y0 + (j + 0.5) * step
            # Pixels on a block's edge mix two colours: left out.
            if min(sx % BLOCK, BLOCK - sx % BLOCK, sy % BLOCK, BLOCK - sy % BLOCK) < step + 1:
                continue
            want = scene_colour(int(sx), int(sy))
            at = (j * width + i) * 3
            for c in range(3):
                pairs[c].append((raw[at + c], want[c]))
    return min(correlation(p) for p in pairs)


def correlation(pairs):
    n = len(pairs)
    if n < 2:
        return 0
    ma = sum(a for a, _ in pairs) / n
    mb = sum(b for _, b in pairs) / n
    cov = sum((a - ma) * (b - mb) for a, b in pairs)
    va = sum((a - ma) ** 2 for a, _ in pairs)
    vb = sum((b - mb) ** 2 for _, b in pairs)
    return cov / (va * vb) ** 0.5 if va and vb else 0


def size_ok(width, height, area, dpi):
    return abs(width - mm_to_px(area["width"], dpi)) <= 1.5 and abs(height - mm_to_px(area["height"], dpi)) <= 1.5


def request(url, method="GET", body=None, headers=None, source="127.0.0.1"):
    """Status and body of one request, sent from the loopback address `source`."""
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60, source_address=(source, 0))
    try:
        connection.request(method, parts.path, body, headers or {})
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def check_refusals(failures, url, scan_path):
    """What the API refuses, and that one client's scans are not another's."""
    as_json = {"Content-Type": "application/json"}
    good = {"area": {"left": 0, "top": 0, "width": 10, "height": 10}, "resolution": 75, "mode": "RGB24",
            "format": "image/png"}
    cases = [
        # what, method, path, body, headers, source, status wanted, words in the answer
        ("a form's POST", "POST", "api/scans", "area=1", {"Content-Type": "text/plain"}, "127.0.0.1", 415, b"JSON"),
        ("another site's page", "POST", "api/scans", json.dumps(good),
         {**as_json, "Origin": "http://elsewhere.example"}, "127.0.0.1", 403, b"another site"),
        ("a page of another name for this machine", "POST", "api/scans", json.dumps(good),
         {**as_json, "Host": "elsewhere.example"}, "127.0.0.1", 421, b""),
        ("an area beyond the glass", "POST", "api/scans",
         json.dumps({**good, "area": {"left": 200, "top": 0, "width": 50, "height": 10}}), as_json, "127.0.0.1",
         400, b"beyond"),
        ("an area of no size", "POST", "api/scans",
         json.dumps({**good, "area": {"left": 0, "top": 0, "width": 0, "height": 10}}), as_json, "127.0.0.1",
         400, b"at least"),
        ("a resolution as text", "POST", "api/scans", json.dumps({**good, "resolution": "75"}), as_json,
         "127.0.0.1", 400, b"whole number"),
        ("a resolution not offered", "POST", "api/scans", json.dumps({**good, "resolution": 77}), as_json,
         "127.0.0.1", 400, b"not offered"),
        ("JPEG of 16-bit samples", "POST", "api/scans",
         json.dumps({**good, "mode": "RGB48", "format": "image/jpeg"}), as_json, "127.0.0.1", 400, b"8-bit"),
        ("the whole glass at 4800 dpi", "POST", "api/scans",
         json.dumps({**good, "resolution": 4800, "area": {"left": 0, "top": 0, "width": 216, "height": 297}}),
         as_json, "127.0.0.1", 400, b"lower resolution"),
        ("not JSON", "POST", "api/scans", "{", as_json, "127.0.0.1", 400, b"JSON"),
        ("a preview by GET", "GET", "api/preview", None, {}, "127.0.0.1", 404, b""),
        ("another client's scan", "GET", scan_path, None, {}, "127.0.0.2", 404, b"no such"),
        ("another client's file", "GET", scan_path + "/files/0", None, {}, "127.0.0.2", 404, b"no such"),
        ("another client's page in a PDF", "POST", "api/document",
         json.dumps({"pages": [scan_path.rsplit("/", 1)[1]]}), as_json, "127.0.0.2", 410, b"page 1"),
        ("another client's preview", "GET", "api/preview.png", None, {}, "127.0.0.2", 404, b"no preview"),
        ("line art as JPEG", "POST", "api/scans", json.dumps({**good, "mode": "BlackAndWhite1", "format": "image/jpeg"}),
         as_json, "127.0.0.1", 400, b"line art is saved as PNG, PDF"),
        ("a threshold beyond grey", "POST", "api/scans",
         json.dumps({**good, "mode": "BlackAndWhite1", "threshold": 300}), as_json, "127.0.0.1", 400, b"0 to 255"),
        ("searchable text in a PNG", "POST", "api/scans", json.dumps({**good, "ocr": "eng"}), as_json, "127.0.0.1",
         400, b"PDF"),
        ("a text language not installed", "POST", "api/scans",
         json.dumps({**good, "format": "application/pdf", "ocr": "xyz"}), as_json, "127.0.0.1", 400,
         b"tesseract-ocr-xyz"),
        ("text languages that are no names", "POST", "api/document",
         json.dumps({"pages": [scan_path.rsplit("/", 1)[1]], "ocr": "eng;rm"}), as_json, "127.0.0.1", 400, b"joined by +"),
        ("one language many times over", "POST", "api/document",
         json.dumps({"pages": [scan_path.rsplit("/", 1)[1]], "ocr": "+".join(["eng"] * 20)}), as_json, "127.0.0.1",
         400, b"each once"),
        ("photos asked by another site's page", "POST", "api/photos", json.dumps(good),
         {**as_json, "Origin": "http://elsewhere.example"}, "127.0.0.1", 403, b"another site"),
        ("another client's photo", "GET", scan_path + "/files/0/thumbnail.png", None, {}, "127.0.0.2", 404, b"no such"),
    ]
    for what, method, path, body, headers, source, status, words in cases:
        got, answer = request(url + path, method, body, headers, source)
        failures.check(got == status and words in answer,
                       "%s: answered %d %r, wanted %d" % (what, got, answer[:120], status))
    got, _ = request(url + scan_path)
    failures.check(got == 200, "the scan's own client still sees it (%d)" % got)


def type_area(browser, area):
    for name in ("Left", "Top", "Width", "Height"):
        field = browser.named("number", name)
        field.clear()
        field.send_keys(str(area[name.lower()]))
    browser.named("select", "Resolution").click()  # leaving the last field applies it


def read_area(browser):
    return {name.lower(): float(browser.named("number", name).get_attribute("value"))
            for name in ("Left", "Top", "Width", "Height")}


def watch_progress(browser):
    """Notes every state the page's progress bar shows from now on."""
    browser.js("""
        window.progressSeen = [];
        const note = () => document.querySelectorAll('progress').forEach(p => {
          if (!p.hidden) window.progressSeen.push(Number(p.value));
        });
        new MutationObserver(note).observe(document.body, {subtree: true, attributes: true, childList: true});""")


def scan(browser, failures, watchdog, what):
    """Presses Scan, waits for the result, returns the download's bytes."""
    watch_progress(browser)
    old = browser.all_named("link", "Download")
    browser.named("button", "Scan").click()
    wait(lambda: browser.all_named("link", "Download") and browser.all_named("link", "Download") != old,
         "the result of " + what)
    seen = browser.js("return window.progressSeen")
    failures.check(len(seen) > 0 and seen == sorted(seen),
                   "%s: the progress bar was shown and only grew (%s)" % (what, seen[:8]))
    return browser.fetch(browser.named("link", "Download").get_attribute("href"))


def check_scan(work, failures, data, area, dpi, what, content=True):
    path = os.path.join(work, re.sub(r"\W+", "-", what) + ".png")
    with open(path, "wb") as f:
        f.write(data)
    width, height, _ = rgb_pixels(path)
    failures.check(size_ok(width, height, area, dpi),
                   "%s: %d x %d px is the area %s at %d dpi" % (what, width, height, area, dpi))
    if content:
        match = region_match(path, area, dpi)
        print("%s: %d x %d px, correlation with the scene's region %.3f" % (what, width, height, match))
        failures.check(match > 0.95, "%s shows the scene's region (correlation %.3f)" % (what, match))


def add_to_document(browser):
    browser.named("button", "Add to document").click()


def test(build, work, browser, failures, watchdog):
    blocks = os.path.join(work, "blocks.ppm")
    # 80 x 60 mm of coloured 10 mm blocks in the glass's corner; text and prints below.
    write_ppm(blocks, 945, 709, scene_colour)
    scene = documents_scene(work, blocks)
    with Served(os.path.join(build, "bin", "zrtscan"), "sim:noise=0.5,scene=" + scene, ["--no-film"]) as served:
        url = served.urls[0]
        watchdog.at("the page at 1280 px")
        browser.view(1280)
        browser.open(url)
        browser.named("button", "Preview")
        for name in ("Left", "Top", "Width", "Height"):
            browser.named("number", name)
        for name in ("Resolution", "Mode", "Format"):
            browser.named("select", name)
        modes = [o.text for o in browser.named("select", "Mode").find_elements("tag name", "option")]
        failures.check("Colour" in modes and "Grey" in modes, "the modes are named in people's words: %s" % modes)

        watchdog.at("preview")
        browser.named("button", "Preview").click()
        wait(lambda: browser.js("const i = document.querySelector('.stage img');"
                                "return i && !i.hidden && i.complete && i.naturalWidth > 0"), "the preview")

        watchdog.at("a paper size")
        browser.choose("Paper size", "A5, 148 × 210 mm")
        failures.check(read_area(browser) == {"left": 0, "top": 0, "width": 148, "height": 210},
                       "A5 lies from the glass's corner: %s" % read_area(browser))

        watchdog.at("a typed area")
        typed = {"left": 10, "top": 5, "width": 40, "height": 30}
        type_area(browser, typed)
        browser.choose("Resolution", "150 dpi")
        browser.choose("Mode", "Colour")
        browser.choose("Format", "PNG")
        box = browser.js("return document.querySelector('.box').style.cssText")
        failures.check("width: 18." in box, "the typed area shows on the preview (%s)" % box)
        check_scan(work, failures, scan(browser, failures, watchdog, "the typed area"), typed, 150, "the typed area")
        add_to_document(browser)
        browser.screenshot("glass-1280")
        failures.check(browser.horizontal_overflow() == 0, "no horizontal scroll at 1280 px")

        watchdog.at("a dragged area")
        stage = browser.driver.find_element("css selector", ".stage")
        rect = browser.js("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]", stage)
        # From 25 % across and 10 % down to 60 % across and 30 % down of the glass.
        start = (rect[0] * 0.25 - rect[0] / 2, rect[1] * 0.10 - rect[1] / 2)
        ActionChains(browser.driver).move_to_element_with_offset(stage, *start).click_and_hold() \
            .move_by_offset(rect[0] * 0.2, rect[1] * 0.1).move_by_offset(rect[0] * 0.15, rect[1] * 0.1) \
            .release().perform()
        dragged = read_area(browser)
        want = {"left": 216.07 * 0.25, "top": 297.01 * 0.10, "width": 216.07 * 0.35, "height": 297.01 * 0.2}
        failures.check(all(abs(dragged[k] - want[k]) < 2 for k in want),
                       "the dragged area fills the fields: %s, dragged %s" % (dragged, want))
        browser.choose("Resolution", "75 dpi")
        check_scan(work, failures, scan(browser, failures, watchdog, "the dragged area"), dragged, 75,
                   "the dragged area", content=False)
        add_to_document(browser)

        watchdog.at("a scan followed and cancelled")
        browser.named("button", "Whole glass").click()
        browser.choose("Resolution", "300 dpi")
        browser.choose("Format", "JPEG")
        watch_progress(browser)
        browser.named("button", "Scan").click()
        wait(lambda: any(0 < v < 1 for v in browser.js("return window.progressSeen")), "the progress bar to move")
        browser.named("button", "Cancel").click()
        wait(lambda: "cancelled" in browser.status(), "the page to say the scan was cancelled")
        wait(lambda: browser.named("button", "Scan").is_enabled(), "Scan to be offered again")
        browser.choose("Format", "PNG")
        browser.choose("Resolution", "75 dpi")

        watchdog.at("the document")
        third = {"left": 0, "top": 0, "width": 20, "height": 50}
        type_area(browser, third)
        check_scan(work, failures, scan(browser, failures, watchdog, "the third page"), third, 75, "the third page")
        add_to_document(browser)
        fourth = {"left": 5, "top": 5, "width": 30, "height": 30}
        type_area(browser, fourth)
        scan(browser, failures, watchdog, "a page to delete")
        add_to_document(browser)
        browser.named("button", "Delete page 4").click()
        browser.named("button", "Move page 3 up").click()
        browser.named("button", "Make PDF").click()
        pdf = browser.fetch(browser.named("link", "Download PDF").get_attribute("href"))
        path = os.path.join(work, "document.pdf")
        with open(path, "wb") as f:
            f.write(pdf)
        info = subprocess.run(["pdfinfo", "-f", "1", "-l", "3", path], capture_output=True, text=True).stdout
        sizes = [tuple(map(float, m)) for m in re.findall(r"Page +\d+ size: +([\d.]+) x ([\d.]+) pts", info)]
        print("document: " + ", ".join("%.0f x %.0f pt" % s for s in sizes))
        failures.check(re.search(r"^Pages: +3$", info, re.M), "the PDF has three pages:\n" + info)
        # In the order the pages were put: the typed area, the third page (moved up), the dragged area.
        want_sizes = [(a["width"] / 25.4 * 72, a["height"] / 25.4 * 72) for a in (typed, third, dragged)]
        failures.check(len(sizes) == 3 and all(abs(s[0] - w[0]) < 2 and abs(s[1] - w[1]) < 2
                                               for s, w in zip(sizes, want_sizes)),
                       "the PDF's pages are the pages in their order: %s, wanted %s" % (sizes, want_sizes))
        browser.screenshot("glass-document-1280")

        watchdog.at("what the API refuses")
        scan_path = urllib.parse.urlsplit(browser.named("link", "Download").get_attribute("href")).path
        check_refusals(failures, url, scan_path.lstrip("/").rsplit("/files/", 1)[0])
        browser.view(1280, dark=True)
        browser.screenshot("glass-1280-dark")

        watchdog.at("the page at 375 px")
        browser.view(375, 812)
        failures.check(browser.horizontal_overflow() == 0,
                       "no horizontal scroll at 375 px (%d px too wide)" % browser.horizontal_overflow())
        phone = {"left": 2, "top": 2, "width": 50, "height": 20}
        type_area(browser, phone)
        check_scan(work, failures, scan(browser, failures, watchdog, "a scan on a phone"), phone, 75,
                   "a scan on a phone")
        failures.check(browser.horizontal_overflow() == 0, "no horizontal scroll at 375 px with a result")
        browser.screenshot("glass-375")
        browser.view(375, 812, dark=True)
        browser.screenshot("glass-375-dark")

        documents_and_photos(work, browser, failures, watchdog)
        watchdog.at("stopping the server")
        status, errors = served.stop()
        failures.check(status == 0, "zrtscan serve ended with %d: %s" % (status, errors))


TEXT = ["Invoice 4711 was paid in full.", "Searchable scans find every word."]
TEXT_AREA = {"left": 0, "top": 70, "width": 100, "height": 22}
# Prints lying askew below the text: pixels at 300 dpi, degrees clockwise, place.
PRINTS = [
    {"draw": "xc:'#0000ff' -fill white -draw 'circle 160,200 160,80' -fill black -draw 'rectangle 330,60 560,200'",
     "width": 600, "height": 400, "angle": 8, "at": (150, 1150)},
    {"draw": "xc:'#ff0000' -fill black -draw 'rectangle 40,40 250,330' -fill white -draw 'ellipse 330,450 80,100 0,360'",
     "width": 450, "height": 600, "angle": -12, "at": (1000, 1210)},
]
PHOTOS_AREA = {"left": 0, "top": 92, "width": 140, "height": 75}


def documents_scene(work, blocks):
    """The blocks in the glass's corner, two lines of text below them and two
    prints below the text, at 300 dpi."""
    path = os.path.join(work, "scene.png")
    top = round(mm_to_px(TEXT_AREA["top"], SCENE_DPI))
    layout = ["convert", "-size", "1800x2000", "xc:white", blocks, "-geometry", "+0+0", "-composite",
              "-font", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "-density", "300", "-pointsize", "14",
              "-fill", "black", "-annotate", "+60+%d" % (top + 110), TEXT[0], "-annotate", "+60+%d" % (top + 200),
              TEXT[1]]
    for i, p in enumerate(PRINTS):
        name = os.path.join(work, "print%d.png" % i)
        subprocess.run("convert -size %dx%d %s -alpha off -type TrueColor %s" % (p["width"], p["height"], p["draw"], name),
                       shell=True, check=True)
        layout += ["(", name, "-background", "white", "-rotate", str(p["angle"]), ")",
                   "-geometry", "+%d+%d" % p["at"], "-composite"]
    subprocess.run(layout + ["-units", "PixelsPerInch", "-density", "300", "-type", "TrueColor", path], check=True)
    return path


def save(work, name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def pdf_text(path):
    return " ".join(subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout.split())


def documents_and_photos(work, browser, failures, watchdog):
    """Line art, searchable text and photos, on the page the glass test leaves."""
    browser.view(1280)
    text = TEXT_AREA
    watchdog.at("line art")
    type_area(browser, text)
    browser.choose("Resolution", "150 dpi")
    browser.choose("Mode", "Line art")
    formats = {o.text: o.is_enabled() for o in browser.named("select", "Format").find_elements("tag name", "option")}
    failures.check(formats.get("PNG") and formats.get("PDF") and not formats.get("JPEG"),
                   "line art is offered only in formats of one bit a pixel: %s" % formats)
    browser.named("checkbox", "Automatic threshold")
    browser.choose("Format", "PNG")
    data = scan(browser, failures, watchdog, "line art")
    path = save(work, "line-art.png", data)
    # The PNG's header: bit depth 1, colour type 0 (grey).
    failures.check(data[24:26] == b"\x01\x00", "line art is a 1-bit grey PNG (depth, type %r)" % data[24:26])
    width, height, mean = subprocess.run(["identify", "-format", "%w %h %[fx:mean]", path], capture_output=True,
                                         text=True).stdout.split()
    print("line art: %s x %s, mean %s" % (width, height, mean))
    failures.check(size_ok(int(width), int(height), text, 150), "line art is the area: %s x %s" % (width, height))
    failures.check(0.5 < float(mean) < 0.99, "the line art shows the text on white: mean %s" % mean)
    add_to_document(browser)
    # A threshold of the user's: at 0 nothing is darker, so all is white.
    browser.named("checkbox", "Automatic threshold").click()
    threshold = browser.named("number", "Threshold")
    threshold.clear()
    threshold.send_keys("0")
    browser.choose("Resolution", "75 dpi")
    path = save(work, "line-art-0.png", scan(browser, failures, watchdog, "line art at threshold 0"))
    mean = subprocess.run(["identify", "-format", "%[fx:mean]", path], capture_output=True, text=True).stdout
    failures.check(float(mean) == 1, "line art at the user's threshold 0 is all white: mean %s" % mean)
    browser.named("checkbox", "Automatic threshold").click()

    watchdog.at("a searchable PDF")
    browser.choose("Mode", "Grey")
    browser.choose("Resolution", "150 dpi")
    browser.choose("Format", "PDF")
    browser.named("checkbox", "Searchable PDF").click()
    path = save(work, "searchable.pdf", scan(browser, failures, watchdog, "a searchable PDF"))
    words = pdf_text(path)
    print("searchable PDF reads: %r" % words)
    failures.check(" ".join(TEXT) in words, "the searchable PDF's text is the page's: %r" % words)
    browser.named("checkbox", "Searchable PDF").click()
    browser.screenshot("glass-text-1280")

    watchdog.at("a searchable document")
    # The line-art page was not read when it was scanned: the document reads it.
    browser.named("checkbox", "Searchable document").click()
    browser.named("button", "Make PDF").click()
    path = save(work, "searchable-document.pdf",
                browser.fetch(browser.named("link", "Download PDF").get_attribute("href")))
    # The document's fourth page, after the three of blocks.
    pages = subprocess.run(["pdftotext", "-f", "4", "-l", "4", path, "-"], capture_output=True, text=True).stdout
    failures.check(" ".join(TEXT) == " ".join(pages.split()),
                   "the line-art page of the searchable document carries its text: %r" % pages)

    watchdog.at("photos split from the glass")
    type_area(browser, PHOTOS_AREA)
    browser.choose("Resolution", "75 dpi")
    browser.choose("Format", "PNG")
    browser.named("button", "Find photos").click()
    wait(lambda: "photo" in browser.status() and browser.named("button", "Find photos").is_enabled(),
         "the photos")
    print("photos: " + browser.status())
    for i, p in enumerate(PRINTS):
        link = browser.named("link", "Photo %d" % (i + 1))
        path = save(work, "photo-%d.png" % (i + 1), browser.fetch(link.get_attribute("href")))
        width, height, _ = rgb_pixels(path)
        want = (p["width"] / 4, p["height"] / 4)
        print("photo %d: %d x %d, wanted %d x %d" % (i + 1, width, height, *want))
        failures.check(abs(width - want[0]) < 0.03 * want[0] and abs(height - want[1]) < 0.03 * want[1],
                       "photo %d is its print set upright at 75 dpi: %d x %d, wanted %d x %d" %
                       (i + 1, width, height, *want))
    failures.check(not browser.all_named("link", "Photo 3"), "two prints make two photos")
    failures.check(browser.js("return [...document.querySelectorAll('.photos img')].every("
                              "i => i.complete && i.naturalWidth > 0)"), "each photo shows its thumbnail")
    browser.screenshot("glass-photos-1280")
    browser.view(1280, dark=True)
    browser.screenshot("glass-photos-1280-dark")
    browser.view(375, 812)
    failures.check(browser.horizontal_overflow() == 0, "no horizontal scroll at 375 px with photos")
    browser.screenshot("glass-photos-375")
    browser.view(375, 812, dark=True)
    browser.screenshot("glass-photos-375-dark")


if __name__ == "__main__":
    main(test)
