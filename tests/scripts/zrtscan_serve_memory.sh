#!/usr/bin/env bash
# `zrtscan serve` streams a whole-glass 1200 dpi colour page as PNG (about
# 410 MiB of pixels) while it is scanned: the server's peak resident size,
# as /usr/bin/time -v reports it, stays under 64 MiB. Prints the figure.
# Sanitizer builds keep shadow memory and quarantines, so there only the
# page itself is checked.
set -euo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch serve-memory

limit_kib=$((64 * 1024))
libraries=$(ldd "$ZRTSCAN")
if grep -Eq 'lib(a|t|ub)san' <<<"$libraries"; then limit_kib=0; fi

python3 - "$ZRTSCAN" "$work" "$(dirname "$0")" "$limit_kib" <<'PY'
import os, re, signal, sys, time, urllib.request

tool, work, here, limit = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sys.path.insert(0, here)
from escl_server import Served

report = os.path.join(work, "time.txt")
settings = ('<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" '
            'xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm"><pwg:Version>2.0</pwg:Version>'
            '<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>'
            '<pwg:DocumentFormat>image/png</pwg:DocumentFormat>'
            '<scan:XResolution>1200</scan:XResolution><scan:YResolution>1200</scan:YResolution>'
            '</scan:ScanSettings>').encode()
failed = False
served = Served(tool, "sim:film=none", ["--no-film"], ["/usr/bin/time", "-v", "-o", report])
try:
    url = served.urls[0]
    post = urllib.request.Request(url + "eSCL/ScanJobs", data=settings, method="POST",
                                  headers={"Content-Type": "text/xml"})
    with urllib.request.urlopen(post, timeout=120) as answer:
        job = answer.headers["Location"]
    size, tail = 0, b""
    with urllib.request.urlopen(job + "/NextDocument", timeout=600) as page:
        while True:
            block = page.read(1 << 20)
            if not block:
                break
            size += len(block)
            tail = (tail + block)[-16:]
finally:
    # SIGTERM to the server itself (time's child): time then writes its report.
    children = open("/proc/%d/task/%d/children" % (served.process.pid, served.process.pid)).read().split()
    for child in children:
        os.kill(int(child), signal.SIGTERM)
    served.process.wait(120)
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(report).read()).group(1))
print("1200 dpi colour PNG of the whole glass: %.0f MiB sent, server peak resident %.1f MiB" % (size / 2**20, peak / 1024))
if not tail.endswith(b"IEND\xaeB`\x82") or size < 2**20:
    print("FAILED: the page is incomplete (%d bytes)" % size)
    failed = True
if limit and peak >= limit:
    print("FAILED: peak resident size %d KiB, limit %d KiB" % (peak, limit))
    failed = True
sys.exit(1 if failed else 0)
PY
