#!/usr/bin/env bash
# A page on another site, opened in headless Chromium, tries every way a
# page can reach the scanner on the user's network without asking: an image
# on the web form's URL, the form posted into a hidden frame, a text/plain
# form and no-cors fetches of a scan job. None may start a scan. The same
# requests sent to a recorder show that the browser did send them.
set -euo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch serve-cross-site

if ! command -v chromium >/dev/null; then
  echo "FAILED: chromium is not installed (scripts/bootstrap installs it)"
  exit 1
fi

python3 - "$ZRTSCAN" "$work" "$(dirname "$0")" <<'PY'
import http.server, os, subprocess, sys, threading, urllib.request

tool, work, here = sys.argv[1:4]
sys.path.insert(0, here)
from escl_server import Served

SETTINGS = ('<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" '
            'xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm"><pwg:InputSource>Platen</pwg:InputSource>'
            '<scan:ColorMode>RGB24</scan:ColorMode><scan:XResolution>75</scan:XResolution>'
            '<scan:YResolution>75</scan:YResolution></scan:ScanSettings>')

def attack(target):
    return """
<img src="%(t)sscan?mode=RGB24&resolution=75&format=image/jpeg">
<iframe name="sink"></iframe><iframe name="sink2"></iframe>
<form id="form" method="post" action="%(t)sscan" target="sink">
<input name="mode" value="RGB24"><input name="resolution" value="75"><input name="format" value="image/jpeg"></form>
<form id="plain" method="post" action="%(t)seSCL/ScanJobs" enctype="text/plain" target="sink2">
<input name='%(s)s<x a' value='"/>'></form>
<script>
document.getElementById("form").submit();
document.getElementById("plain").submit();
const settings = '%(s)s';
const done = [];
for (const init of [{method: "POST", mode: "no-cors", headers: {"Content-Type": "text/plain"}, body: settings},
                    {method: "POST", mode: "no-cors", body: new Blob([settings], {type: "text/xml"})},
                    {method: "POST", mode: "cors", headers: {"Content-Type": "text/xml"}, body: settings}])
  done.push(fetch("%(t)seSCL/ScanJobs", init).catch(() => null));
Promise.all(done).then(() => { document.body.setAttribute("data-sent", "yes"); });
</script>
""" % {"t": target, "s": SETTINGS}

class Site(http.server.BaseHTTPRequestHandler):
    """The other site's page, and the recorder the page also sends to."""
    pages, seen = {}, []
    def do_GET(self):
        Site.seen.append(("GET", self.path))
        body = Site.pages.get(self.path, "").encode()
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        Site.seen.append(("POST", self.path))
        self.send_response(204)
        self.end_headers()
    def log_message(self, *args):
        pass

site = http.server.ThreadingHTTPServer(("127.0.0.2", 0), Site)
threading.Thread(target=site.serve_forever, daemon=True).start()
site_url = "http://127.0.0.2:%d/" % site.server_address[1]

def browse(page):
    out = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                          "--disable-background-networking", "--disable-component-update", "--disable-sync",
                          "--user-data-dir=" + os.path.join(work, "profile"), "--virtual-time-budget=5000",
                          "--dump-dom", site_url + page], capture_output=True, text=True, timeout=120)
    return out.stdout

failed = False
with Served(tool, "sim:film=none", ["--no-film"]) as served:
    scanner = served.urls[0]
    Site.pages = {"/attack.html": attack(scanner), "/control.html": attack(site_url)}
    dom = browse("attack.html")
    control = browse("control.html")
    posts = [p for m, p in Site.seen if m == "POST"]
    status = urllib.request.urlopen(scanner + "eSCL/ScannerStatus", timeout=60).read().decode()
    print("the other site's page ran: %s; the recorder saw %d posts; the scanner's jobs: %d"
          % ('data-sent="yes"' in dom, len(posts), status.count("<scan:JobInfo>")))
    if 'data-sent="yes"' not in dom or 'data-sent="yes"' not in control:
        print("FAILED: the page's script did not run")
        failed = True
    if "/scan" not in posts or "/eSCL/ScanJobs" not in posts:
        print("FAILED: the browser sent no requests to show anything: %s" % Site.seen)
        failed = True
    if "<scan:JobInfo>" in status or "Processing" in status:
        print("FAILED: a page on another site started a scan:\n" + status)
        failed = True
    code, errors = served.stop()
    if code != 0:
        print("FAILED: zrtscan serve ended with %d: %s" % (code, errors))
        failed = True
site.shutdown()
sys.exit(1 if failed else 0)
PY
