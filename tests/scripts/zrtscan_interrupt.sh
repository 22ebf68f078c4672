#!/usr/bin/env bash
# Ctrl-C (SIGINT) or SIGTERM during a 1200 dpi scan: zrtscan stops the scan
# through the engine, removes its partial file, says so in one line and
# exits 130; the next scan starts at once and matches a clean one. The
# signal is sent once the first progress line shows the scan running: no
# timing is assumed.
set -euo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch interrupt
mkdir "$work/out"

python3 - "$ZRTSCAN" "$work/out" "$TMPDIR" <<'PY'
import os, signal, subprocess, sys

tool, out, tmp = sys.argv[1:4]
small = ["--resolution", "1200", "--mode", "color24", "-l", "20", "-t", "30", "-x", "15", "-y", "10", "--format", "pnm"]

def pixels(path):
    data = open(path, "rb").read()
    # The header's comments carry the time of the scan; compare what follows.
    return data[data.index(b"\n255\n") + 5:]

def scan(name):
    subprocess.run([tool, "scan", "-q", *small, "-o", os.path.join(out, name)], check=True,
                   stdout=subprocess.DEVNULL)
    return pixels(os.path.join(out, name))

# The first scan calibrates; the reference is a scan with the calibration
# in place, as the scans after the interrupts have it.
scan("clean.pnm")
reference = scan("clean.pnm")
failed = False
for sig in (signal.SIGINT, signal.SIGTERM):
    before = set(os.listdir(tmp))
    # The whole glass at 1200 dpi: some 14000 lines, far more than the
    # first progress line.
    p = subprocess.Popen([tool, "scan", "-p", "--resolution", "1200", "-o", os.path.join(out, "page.tiff")],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    first = p.stderr.readline()
    p.send_signal(sig)
    rest = p.stderr.read()
    code = p.wait()
    messages = [l for l in rest.splitlines() if l.startswith("zrtscan:")]
    left = sorted(set(os.listdir(out)) - {"clean.pnm", "next.pnm"})
    stray = sorted(f for f in set(os.listdir(tmp)) - before if not f.startswith("ZRT5617"))
    if "lines" not in first or code != 130 or len(messages) != 1 or "stopped" not in messages[0] or left or stray:
        print("FAILED: %s: first line %r, exit %d, messages %r, left %r, stray %r"
              % (sig.name, first, code, messages, left, stray))
        failed = True
    if scan("next.pnm") != reference:
        print("FAILED: the scan after %s differs from a clean one" % sig.name)
        failed = True
sys.exit(1 if failed else 0)
PY
echo "zrtscan interrupt: all checks passed"
