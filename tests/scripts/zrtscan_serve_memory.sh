#!/usr/bin/env bash
# `zrtscan serve` streams a whole-glass 1200 dpi colour page as PNG (about
# 410 MiB of pixels) while it is scanned: the server's peak resident size,
# as /usr/bin/time -v reports it, stays under 64 MiB. Prints the figure.
# Sanitizer builds are ten times slower and keep shadow memory and
# quarantines: there a 150 dpi page stands in, and only the page itself is
# checked.
set -euo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch serve-memory

python3 - "$ZRTSCAN" "$(dirname "$0")" <<'PY'
import sys, urllib.request

tool, here = sys.argv[1], sys.argv[2]
sys.path.insert(0, here)
from escl_server import Measured, read_page, sanitized

LIMIT_MIB = 64
measure = not sanitized(tool)
dpi = 1200 if measure else 150
settings = ('<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" '
            'xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm"><pwg:Version>2.0</pwg:Version>'
            '<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>'
            '<pwg:DocumentFormat>image/png</pwg:DocumentFormat>'
            '<scan:XResolution>%d</scan:XResolution><scan:YResolution>%d</scan:YResolution>'
            '</scan:ScanSettings>' % (dpi, dpi)).encode()
failed = False
with Measured(tool, "sim:film=none", ["--no-film"]) as served:
    url = served.urls[0]
    post = urllib.request.Request(url + "eSCL/ScanJobs", data=settings, method="POST",
                                  headers={"Content-Type": "text/xml"})
    with urllib.request.urlopen(post, timeout=120) as answer:
        job = answer.headers["Location"]
    size, tail = read_page(job + "/NextDocument", 600)
    served.stop()
peak = served.peak_mib()
print("%d dpi colour PNG of the whole glass: %.0f MiB sent, server peak resident %.1f MiB" % (dpi, size / 2**20, peak))
if not tail.endswith(b"IEND\xaeB`\x82") or size < (2**20 if measure else 2**10):
    print("FAILED: the page is incomplete (%d bytes)" % size)
    failed = True
if measure and peak >= LIMIT_MIB:
    print("FAILED: peak resident size %.1f MiB, limit %d MiB" % (peak, LIMIT_MIB))
    failed = True
sys.exit(1 if failed else 0)
PY
