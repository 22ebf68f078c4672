#!/usr/bin/env bash
# The web page of `zrtscan serve` in headless Chromium: the glass's page and
# the film adapter's (with the strip and its frames) render to screenshots,
# and the page's form gives a download that is the image it says.
set -euo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch serve-web

if ! command -v chromium >/dev/null; then
  echo "FAILED: chromium is not installed (scripts/bootstrap installs it)"
  exit 1
fi

python3 - "$ZRTSCAN" "$work" "$(dirname "$0")" <<'PY'
import html.parser, os, subprocess, sys, urllib.parse, urllib.request

tool, work, here = sys.argv[1:4]
sys.path.insert(0, here)
from escl_server import Served

class Form(html.parser.HTMLParser):
    """The page's form: its action and the first choice of each field."""
    def __init__(self):
        super().__init__()
        self.action, self.fields, self.select = None, {}, None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form": self.action, self.method = a["action"], a.get("method", "get")
        if tag == "select": self.select = a["name"]
        if tag == "option" and self.select and self.select not in self.fields: self.fields[self.select] = a["value"]
    def handle_endtag(self, tag):
        if tag == "select": self.select = None

def screenshot(url, name):
    path = os.path.join(work, name)
    # The profile lives in the test's directory; root needs --no-sandbox.
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--user-data-dir=" + os.path.join(work, "profile"), "--window-size=900,1100",
                    "--screenshot=" + path, url], check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout
    # A page, not a blank: more than one colour shows.
    colours = int(subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True).stdout)
    print("%s: %s, %d colours" % (name, size, colours))
    return size == "900 1100" and colours > 8

failed = False
with Served(tool, "sim") as served:
    glass, film = served.urls
    failed |= not screenshot(glass, "glass.png")
    failed |= not screenshot(film, "film.png")
    page = urllib.request.urlopen(glass, timeout=120).read().decode()
    form = Form()
    form.feed(page)
    fields = dict(form.fields, resolution="75", format="image/jpeg", mode="RGB24")
    # The form posts: fetching its action with GET must start nothing.
    if form.method != "post":
        print("FAILED: the page's form scans by %s, not POST" % form.method)
        failed = True
    url = urllib.parse.urljoin(glass, form.action)
    with urllib.request.urlopen(url, data=urllib.parse.urlencode(fields).encode(), timeout=120) as answer:
        disposition = answer.headers["Content-Disposition"]
        open(os.path.join(work, "scan.jpg"), "wb").write(answer.read())
    info = subprocess.run(["identify", "-format", "%m %w %h %[colorspace]", os.path.join(work, "scan.jpg")],
                          capture_output=True, text=True).stdout
    print("download: %s (%s)" % (info, disposition))
    # The whole glass, 216 x 297 mm, at 75 dpi.
    if not info.startswith("JPEG 638 877 sRGB") or "scan.jpeg" not in disposition:
        print("FAILED: the download is not the page asked for")
        failed = True
    film_page = urllib.request.urlopen(film, timeout=120).read().decode()
    if 'src="preview.png"' not in film_page:
        print("FAILED: the film page shows no strip")
        failed = True
    preview = urllib.request.urlopen(film + "preview.png", timeout=120).read()
    if preview[:8] != b"\x89PNG\r\n\x1a\n":
        print("FAILED: the strip's preview is no PNG")
        failed = True
    status, errors = served.stop()
    if status != 0:
        print("FAILED: zrtscan serve ended with %d: %s" % (status, errors))
        failed = True
sys.exit(1 if failed else 0)
PY
