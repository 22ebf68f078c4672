#!/usr/bin/env bash
# The film scanner of `zrtscan serve` offers only what it can develop within
# the 256 MiB the service is given: its capabilities go up to 4800 dpi, and
# a frame at the highest resolution offered is developed and sent with the
# server's peak resident size (as /usr/bin/time -v reports it) under 256
# MiB. Prints the figures. Sanitizer builds are ten times slower and keep
# shadow memory: there a 300 dpi frame stands in, and only the page itself
# is checked.
set -euo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch serve-film-memory

python3 - "$ZRTSCAN" "$(dirname "$0")" <<'PY'
import re, sys, time, urllib.error, urllib.request

tool, here = sys.argv[1], sys.argv[2]
sys.path.insert(0, here)
from escl_server import Measured, read_page, sanitized

LIMIT_MIB = 256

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

measure = not sanitized(tool)
failed = False
with Measured(tool, "sim:noise=0.5") as served:
    film = served.urls[1]
    caps = urllib.request.urlopen(film + "eSCL/ScannerCapabilities", timeout=120).read().decode()
    offered = sorted(set(int(x) for x in re.findall(r"<scan:XResolution>(\d+)</scan:XResolution>", caps)))
    dpi = max(offered) if measure else 300
    refused, _ = post(film, 2 * max(offered))
    # The job's first frame only: the client deletes the job after it.
    status, job = post(film, dpi)
    size, tail, start = 0, b"", time.time()
    if job:
        size, tail = read_page(job + "/NextDocument", 900)
        urllib.request.urlopen(urllib.request.Request(job, method="DELETE"), timeout=120).read()
    seconds = time.time() - start
    served.stop()
peak = served.peak_mib()
print("film offered at %s dpi; %d dpi: %d; a %d dpi frame: %.1f MiB of PNG in %.0f s, server peak resident %.1f MiB"
      % (offered, 2 * max(offered), refused, dpi, size / 2**20, seconds, peak))
if max(offered) != 4800 or refused != 409:
    print("FAILED: the film scanner should offer up to 4800 dpi and no more")
    failed = True
if status != 201 or not tail.endswith(b"IEND\xaeB`\x82"):
    print("FAILED: the frame is incomplete (%s, %d bytes)" % (status, size))
    failed = True
if measure and peak >= LIMIT_MIB:
    print("FAILED: peak resident size %.1f MiB, limit %d MiB" % (peak, LIMIT_MIB))
    failed = True
sys.exit(1 if failed else 0)
PY
