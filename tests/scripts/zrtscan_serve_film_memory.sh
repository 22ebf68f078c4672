#!/usr/bin/env bash
# The film scanner of `zrtscan serve` offers only what it can develop within
# the 256 MiB the service is given: its capabilities stop at 2400 dpi, a
# 4800 dpi job is refused, and a frame at the highest resolution offered is
# developed and sent with the server's peak resident size (as /usr/bin/time
# -v reports it) under 256 MiB. Prints the figure. Sanitizer builds keep
# shadow memory, so there only the page itself is checked.
set -euo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch serve-film-memory

limit_kib=$((256 * 1024))
if grep -Eq 'lib(a|t|ub)san' <<<"$(ldd "$ZRTSCAN")"; then limit_kib=0; fi

python3 - "$ZRTSCAN" "$work" "$(dirname "$0")" "$limit_kib" <<'PY'
import os, re, signal, sys, time, urllib.error, urllib.request

tool, work, here, limit = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sys.path.insert(0, here)
from escl_server import Served

def settings(dpi):
    return ('<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" '
            'xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm"><pwg:Version>2.0</pwg:Version>'
            '<pwg:InputSource>Feeder</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>'
            '<pwg:DocumentFormat>image/png</pwg:DocumentFormat>'
            '<scan:XResolution>%d</scan:XResolution><scan:YResolution>%d</scan:YResolution>'
            '</scan:ScanSettings>' % (dpi, dpi)).encode()

def post(url, dpi):
    request = urllib.request.Request(url + "eSCL/ScanJobs", data=settings(dpi), method="POST",
                                     headers={"Content-Type": "text/xml"})
    try:
        with urllib.request.urlopen(request, timeout=120) as answer:
            return answer.status, answer.headers["Location"]
    except urllib.error.HTTPError as e:
        return e.code, None

report = os.path.join(work, "time.txt")
failed = False
served = Served(tool, "sim:noise=0.5", [], ["/usr/bin/time", "-v", "-o", report])
try:
    film = served.urls[1]
    caps = urllib.request.urlopen(film + "eSCL/ScannerCapabilities", timeout=120).read().decode()
    offered = [int(x) for x in re.findall(r"<scan:XResolution>(\d+)</scan:XResolution>", caps)]
    top = max(offered)
    refused, _ = post(film, 4800)
    status, job = post(film, top)
    size, tail, start = 0, b"", time.time()
    if job:
        with urllib.request.urlopen(job + "/NextDocument", timeout=900) as page:
            while True:
                block = page.read(1 << 20)
                if not block:
                    break
                size += len(block)
                tail = (tail + block)[-16:]
        urllib.request.urlopen(urllib.request.Request(job, method="DELETE"), timeout=120).read()
    seconds = time.time() - start
finally:
    children = open("/proc/%d/task/%d/children" % (served.process.pid, served.process.pid)).read().split()
    for child in children:
        os.kill(int(child), signal.SIGTERM)
    served.process.wait(120)
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(report).read()).group(1))
print("film offered at %s dpi; 4800 dpi: %d; a %d dpi frame: %.1f MiB of PNG in %.0f s, server peak resident %.1f MiB"
      % (sorted(set(offered)), refused, top, size / 2**20, seconds, peak / 1024))
if top > 2400 or 4800 in offered or refused != 409:
    print("FAILED: the film scanner offers more than fits in its memory")
    failed = True
if status != 201 or not tail.endswith(b"IEND\xaeB`\x82"):
    print("FAILED: the frame is incomplete (%s, %d bytes)" % (status, size))
    failed = True
if limit and peak >= limit:
    print("FAILED: peak resident size %d KiB, limit %d KiB" % (peak, limit))
    failed = True
sys.exit(1 if failed else 0)
PY
