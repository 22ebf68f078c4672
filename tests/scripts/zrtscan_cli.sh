#!/usr/bin/env bash
# zrtscan end to end on the virtual scanner: each subcommand, its failures,
# and the images it writes as the real TIFF and ImageMagick tools see them.
set -uo pipefail
BUILD=$1
ZRTSCAN="$BUILD/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch cli
fail=0
check() { # description, command...
  local what=$1; shift
  if ! "$@" >"$work/out" 2>&1; then echo "FAILED: $what"; cat "$work/out"; fail=1; fi
}
expect_exit() { # code, description, command...
  local code=$1 what=$2; shift 2
  "$@" >"$work/out" 2>&1
  local got=$?
  if [ "$got" -ne "$code" ]; then echo "FAILED: $what (exit $got, expected $code)"; cat "$work/out"; fail=1; fi
}

check "info" "$ZRTSCAN" info
grep -q "Film adapter connected" "$work/out" || { echo "FAILED: info shows the adapter"; fail=1; }
check "devices lists the virtual scanner" "$ZRTSCAN" --json devices
grep -q '"sim"' "$work/out" || { echo "FAILED: devices"; fail=1; }
check "buttons" "$ZRTSCAN" buttons
check "selftest" "$ZRTSCAN" selftest

# A colour scan of a 20 x 10 mm area at 300 dpi: 236 x 118 pixels.
check "scan tiff" "$ZRTSCAN" -q scan --resolution 300 --mode color24 --area 10,10,20,10 -o "$work/a.tiff"
identify -format '%w %h %z %[colorspace]\n' "$work/a.tiff" > "$work/id" 2>/dev/null
grep -q '^236 118 8 sRGB' "$work/id" || { echo "FAILED: identify a.tiff: $(cat "$work/id")"; fail=1; }
tiffinfo "$work/a.tiff" 2>/dev/null | grep -q "Resolution: 300, 300 pixels/inch" || { echo "FAILED: tiff resolution"; fail=1; }
check "scan png gray16" "$ZRTSCAN" -q scan --resolution 150 --mode gray16 --area 0,0,20,10 -o "$work/b.png"
identify -format '%w %h %z\n' "$work/b.png" | grep -q '^118 59 16' || { echo "FAILED: identify b.png"; fail=1; }
check "scan pnm" "$ZRTSCAN" -q scan --resolution 75 --mode gray8 --area 0,0,20,10 -o "$work/c.pnm"

# Failures: a clear message, a non-zero exit, and no image under the name.
expect_exit 1 "area outside the glass" "$ZRTSCAN" -q scan --area 200,0,50,10 -o "$work/bad.tiff"
grep -q "SetScanParameter failed: 0x970D" "$work/out" || { echo "FAILED: message names the export and status"; cat "$work/out"; fail=1; }
grep -q "x 200.0, y 0.0 mm, 50.0 x 10.0 mm does not lie within the glass, 216.1 x 297.0 mm" "$work/out" ||
  { echo "FAILED: the area fault is told in mm with the glass size"; cat "$work/out"; fail=1; }
[ ! -e "$work/bad.tiff" ] || { echo "FAILED: a failed scan left bad.tiff"; fail=1; }
expect_exit 1 "film scan without adapter" "$ZRTSCAN" --device sim:film=none -q scan --source film -o "$work/f.tiff"
expect_exit 2 "unknown option" "$ZRTSCAN" scan --frobnicate -o "$work/x.tiff"
expect_exit 2 "unknown format" "$ZRTSCAN" scan -o "$work/x.jpeg2"
expect_exit 2 "JPEG of 16-bit samples" "$ZRTSCAN" scan --mode color48 -o "$work/x.jpeg"
ls "$work" | grep -q partial && { echo "FAILED: temporary files left behind"; fail=1; }

# After calibration the white patch of the chart is flat: the column means
# of a 48-bit scan spread by under 1 % (the model's sensor spreads by 10 %).
check "white patch" "$ZRTSCAN" --device sim:film=none -q scan --resolution 300 --mode color48 \
  --area 190.5,31.75,21,15 -o "$work/white.pnm"
python3 - "$work/white.pnm" <<'PY' || fail=1
import struct, sys
data = open(sys.argv[1], 'rb').read()
# Magic, then width, height and maxval; comment lines may stand between.
lines = data.split(b'\n')
fields = [l for l in lines[1:5] if not l.startswith(b'#')]
w, h = map(int, fields[0].split())
pixels = data[len(b'\n'.join(lines[:lines.index(fields[1]) + 1])) + 1:]
samples = struct.unpack('>%dH' % (w * h * 3), pixels[:w * h * 6])
for c in range(3):
    cols = [sum(samples[(y * w + x) * 3 + c] for y in range(h)) / h for x in range(w)]
    mean = sum(cols) / w
    spread = (max(cols) - min(cols)) / mean
    if mean < 30000 or spread >= 0.01:
        sys.exit('FAILED: white patch channel %d: mean %.0f, spread %.2f %%' % (c, mean, spread * 100))
PY

# The film workflow: developed RGB positives of 16-bit samples, and with
# --raw the scans as they came, RGBI, four samples to a pixel.
check "film" "$ZRTSCAN" -q film --raw --resolution 600 -o "$work/film"
frames=$(ls "$work/film"/frame-??.tiff 2>/dev/null | wc -l)
[ "$frames" -ge 5 ] || { echo "FAILED: film wrote $frames frames"; fail=1; }
tiffinfo "$work/film/frame-01.tiff" 2>/dev/null | grep -q "Samples/Pixel: 3" || { echo "FAILED: positive samples"; fail=1; }
tiffinfo "$work/film/frame-01-raw.tiff" 2>/dev/null | grep -q "Samples/Pixel: 4" || { echo "FAILED: raw frame samples"; fail=1; }
tiffinfo "$work/film/frame-01.tiff" 2>/dev/null | grep -q "Bits/Sample: 16" || { echo "FAILED: frame depth"; fail=1; }

# The user's black and white points: the automatic ones given back develop
# the same frame, a lower white point brightens it, and half a pair is refused.
"$ZRTSCAN" -q --json film --frames 1 --resolution 600 -o "$work/auto" >"$work/auto.json" 2>/dev/null ||
  { echo "FAILED: film levels"; fail=1; }
read -r black white < <(python3 -c 'import json,sys; l=json.load(open(sys.argv[1]))["files"][0]["levels"]
print(",".join(map(repr, l["black"])), ",".join(map(repr, l["white"])))' "$work/auto.json")
check "film given levels" "$ZRTSCAN" -q film --frames 1 --resolution 600 --black "$black" --white "$white" -o "$work/given"
same=$(compare -metric AE "$work/auto/frame-01.tiff" "$work/given/frame-01.tiff" null: 2>&1)
[ "$same" = "0" ] || { echo "FAILED: the automatic points given back differ in $same pixels"; fail=1; }
lower=$(python3 -c 'import sys; print(",".join("%.6f" % (float(v) - 0.3) for v in sys.argv[1].split(",")))' "$white")
check "film lower white" "$ZRTSCAN" -q film --frames 1 --resolution 600 --black "$black" --white "$lower" -o "$work/bright"
python3 - "$(identify -format '%[fx:mean]' "$work/auto/frame-01.tiff")" \
  "$(identify -format '%[fx:mean]' "$work/bright/frame-01.tiff")" <<'PY' || fail=1
import sys
auto, bright = map(float, sys.argv[1:])
if not bright > auto * 1.2:
    sys.exit('FAILED: a lower white point did not brighten the frame (%.4f, %.4f)' % (auto, bright))
PY
expect_exit 2 "black point alone" "$ZRTSCAN" -q film --black 0.1 -o "$work/half"
expect_exit 2 "two densities" "$ZRTSCAN" -q film --black 0.1,0.2 --white 2 -o "$work/half"

[ $fail -eq 0 ] && echo "zrtscan: all checks passed"
exit $fail
