#!/usr/bin/env bash
# A scan of the whole glass streams to disk in every writer: zrtscan's
# peak resident size stays under 64 MiB although the image is about 820 MiB
# (1200 dpi, 48-bit) or 100 MiB (600 dpi, 24-bit, as JPEG, PDF and Deflate
# TIFF) before compression.
# Sanitizer builds keep shadow memory and quarantines, so there no limit
# applies, and the same writers stream a page scanned at a quarter of the
# resolution: the instrumented code paths are the same, at a sixteenth of
# the run time.
set -euo pipefail
BUILD=${1:?build directory}

source "$(dirname "$0")/scratch.bash"
zrt_scratch memory

limit_kib=$((64 * 1024))
# Read the whole listing first: grep -q stopping early would fail ldd under pipefail.
libraries=$(ldd "$BUILD/bin/zrtscan")
scale=1
if grep -Eq 'lib(a|t|ub)san' <<<"$libraries"; then limit_kib=0 scale=4; fi

python3 - "$BUILD/bin/zrtscan" "$work" "$limit_kib" "$scale" <<'PY'
import os, subprocess, sys

tool, work, limit, scale = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
# name, resolution, mode, extra options, smallest plausible file
cases = [
    ("page.tiff", "1200", "color48", [], 800 * 2**20),
    ("page.jpeg", "600", "color24", [], 2**20),
    ("page.pdf", "600", "color24", [], 2**20),
    ("page-deflate.tiff", "600", "color24", ["--compress", "deflate"], 2**20),
]
failed = False
for name, dpi, mode, extra, least in cases:
    dpi, least = str(int(dpi) // scale), least // (scale * scale)
    out = os.path.join(work, name)
    # Each scan in a child of its own, so that its peak is its own.
    child = subprocess.Popen([tool, "-q", "scan", "--resolution", dpi, "--mode", mode, *extra, "-o", out])
    _, status, usage = os.wait4(child.pid, 0)
    peak = usage.ru_maxrss  # KiB
    size = os.path.getsize(out) if os.path.exists(out) else 0
    print("%s: %.0f MiB, peak resident %.1f MiB" % (name, size / 2**20, peak / 1024))
    if status != 0 or size < least:
        print("FAILED: %s: exit status %d, %d bytes" % (name, status, size))
        failed = True
    if limit and peak >= limit:
        print("FAILED: %s: peak resident size %d KiB, limit %d KiB" % (name, peak, limit))
        failed = True
    if os.path.exists(out):
        os.remove(out)
sys.exit(1 if failed else 0)
PY
