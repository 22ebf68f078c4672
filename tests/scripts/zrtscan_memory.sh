#!/usr/bin/env bash
# A 1200 dpi 48-bit scan of the whole glass streams to disk: zrtscan's peak
# resident size stays under 64 MiB although the image is about 820 MiB.
# Sanitizer builds keep shadow memory and quarantines, so there only the
# scan itself is checked.
set -euo pipefail
BUILD=${1:?build directory}

source "$(dirname "$0")/scratch.bash"
zrt_scratch memory

limit_kib=$((64 * 1024))
# Read the whole listing first: grep -q stopping early would fail ldd under pipefail.
libraries=$(ldd "$BUILD/bin/zrtscan")
if grep -Eq 'lib(a|t|ub)san' <<<"$libraries"; then limit_kib=0; fi

python3 - "$BUILD/bin/zrtscan" "$work/page.tiff" "$limit_kib" <<'PY'
import os, resource, subprocess, sys

tool, out, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
subprocess.run([tool, "-q", "scan", "--resolution", "1200", "--mode", "color48", "-o", out], check=True)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # KiB
size = os.path.getsize(out)
print("image %.0f MiB, peak resident %.1f MiB" % (size / 2**20, peak / 1024))
if size < 800 * 2**20:
    sys.exit("FAILED: the image is only %d bytes" % size)
if limit and peak >= limit:
    sys.exit("FAILED: peak resident size %d KiB, limit %d KiB" % (peak, limit))
PY
