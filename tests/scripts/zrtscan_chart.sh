#!/usr/bin/env bash
# The scanner's colour through the whole stack: the colour chart (its patches
# defined by sRGB values, its reference CIELAB computed from them) lies on
# the virtual scanner's glass as an ordinary sRGB page image; scans at 300 dpi
# through the shipped input profile must give it back (CIEDE2000 mean <= 1,
# max <= 2.5, every grey within 1 of neutral in a* and b*), 8-bit and 16-bit.
# Grey scans, which the scanner makes from its green channel, take the
# profile's grey: the grey scale's steps within 1 of their L*.
# Neutrals in 16-bit keep their ratios and agree in R, G and B; a profile
# built with `zrtscan profile` from a raw scan does as well as the shipped
# one, and one built from a wrong reference fails the chart.
set -uo pipefail
BUILD=$1
SOURCE="$(cd "$2" && pwd)"
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
PY=/usr/bin/python3
CHECK="$PY $SOURCE/tests/scripts/chart_check.py"
REF="$SOURCE/data/colour/zrt-chart.cgats"
source "$(dirname "$0")/scratch.bash"
zrt_scratch chart
cd "$work"
fail=0
failed() { echo "FAILED: $*"; fail=1; }

$PY "$SOURCE/scripts/colour/chart.py" scene chart.ppm 300 || failed "chart scene"
# The patch field: 14 x 7 patches of 0.24 inch from the corner of the glass.
field=(-l 0 -t 0 -x 85.344 -y 42.672)
dev=(-d "sim:film=none,scene=$work/chart.ppm")

for mode in color48 color24; do
  "$ZRTSCAN" "${dev[@]}" scan -q --resolution 300 --mode $mode "${field[@]}" -o $mode.pnm >/dev/null ||
    { failed "scan $mode"; continue; }
  echo -n "shipped profile, $mode: "
  $CHECK $mode.pnm "$REF" --mean 1.0 --max 2.5 --grey 1.0 || failed "the chart in $mode"
done
for mode in gray16 gray8; do
  "$ZRTSCAN" "${dev[@]}" scan -q --resolution 300 --mode $mode "${field[@]}" -o $mode.pnm >/dev/null ||
    { failed "scan $mode"; continue; }
  echo -n "shipped profile, $mode: "
  $CHECK $mode.pnm "$REF" --lightness 1.0 || failed "the grey scale in $mode"
done

# Neutrals in 16-bit: 100 %, 95 %, 50 %, 18 %, 5 % reflectance, each an sRGB
# encoding of its reflectance in a 16-bit page image.
$PY - <<'PY' || failed "neutral scene"
levels = [1.0, 0.95, 0.5, 0.18, 0.05]
def enc(v): return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
cell = 150
with open("neutrals.ppm", "wb") as out:
    out.write(b"P6\n%d %d\n65535\n" % (cell * len(levels), cell))
    row = b"".join(int(round(enc(v) * 65535)).to_bytes(2, "big") * 3 * cell for v in levels)
    out.write(row * cell)
PY
for kind in "" --raw-colour; do
  "$ZRTSCAN" -d "sim:film=none,scene=$work/neutrals.ppm,scene_dpi=300" scan -q --resolution 300 --mode color48 \
    -l 0 -t 0 -x 63.5 -y 12.7 $kind -o neutrals$kind.pnm >/dev/null || failed "neutrals scan $kind"
done
$PY - "$SOURCE/tests/scripts" <<'PY' || fail=1
import sys
sys.path.insert(0, sys.argv[1])
from chart_check import read_pnm
w, h, c, maxval, s = read_pnm("neutrals.pnm")
levels = [1.0, 0.95, 0.5, 0.18, 0.05]
means = []
for k, level in enumerate(levels):
    x0, x1 = int((k + 0.25) * w / 5), int((k + 0.75) * w / 5)
    acc, n = [0, 0, 0], 0
    for y in range(h // 4, 3 * h // 4):
        for x in range(x0, x1):
            for j in range(3):
                acc[j] += s[(y * w + x) * 3 + j]
            n += 1
    means.append([a / n for a in acc])
ok = True
white = sum(means[0]) / 3
print("16-bit neutrals (R, G, B): " + "; ".join("%g%%: %.0f %.0f %.0f" % ((l * 100,) + tuple(m)) for l, m in zip(levels, means)))
ratio = sum(means[1]) / 3 / white
print("95 %% / 100 %%: %.4f" % ratio)
if abs(ratio / 0.95 - 1) > 0.01:
    print("FAILED: 95 % and 100 % read in the ratio", ratio); ok = False
# The scanner itself keeps headroom: not one pixel of 100 % white clips.
w, h, c, maxval, raw = read_pnm("neutrals--raw-colour.pnm")
top = max(raw[(y * w + x) * 3 + j] for y in range(h // 4, 3 * h // 4) for x in range(w // 20, w * 3 // 20) for j in range(3))
print("raw 100 %% white: highest sample %d of 65535" % top)
if top >= 65535:
    print("FAILED: 100 % reflectance clips in the scanner"); ok = False
for level, m in zip(levels, means):
    spread = (max(m) - min(m)) / (sum(m) / 3)
    if spread > 0.005:
        print("FAILED: the channels of %g %% differ by %.2f %%" % (level * 100, spread * 100)); ok = False
sys.exit(0 if ok else 1)
PY

# A profile of our own from a raw scan of the chart does as well.
"$ZRTSCAN" "${dev[@]}" scan -q --resolution 300 --mode color48 --raw-colour "${field[@]}" -o raw.tiff >/dev/null ||
  failed "raw scan"
"$ZRTSCAN" profile raw.tiff "$REF" -o own.icc >/dev/null || failed "zrtscan profile"
"$ZRTSCAN" "${dev[@]}" scan -q --resolution 300 --mode color48 --profile own.icc "${field[@]}" -o own.pnm >/dev/null ||
  failed "scan with own profile"
echo -n "own profile, color48: "
$CHECK own.pnm "$REF" --mean 1.0 --max 2.5 --grey 1.0 || failed "the chart through the profile made here"

# A wrong reference (every colour's a* 6 too high, as a chart measured
# under the wrong light might read) gives a profile that fails the chart.
$PY - "$REF" <<'PY' || failed "wrong reference"
import sys
lines = open(sys.argv[1]).read().split("\n")
names = lines[lines.index("BEGIN_DATA_FORMAT") + 1].split()
a = names.index("LAB_A")
start, end = lines.index("BEGIN_DATA") + 1, lines.index("END_DATA")
for i in range(start, end):
    v = lines[i].split()
    v[a] = "%.4f" % (float(v[a]) + 6)
    lines[i] = " ".join(v)
open("wrong.cgats", "w").write("\n".join(lines))
PY
"$ZRTSCAN" profile raw.tiff wrong.cgats -o wrong.icc >/dev/null || failed "zrtscan profile (wrong reference)"
"$ZRTSCAN" "${dev[@]}" scan -q --resolution 300 --mode color48 --profile wrong.icc "${field[@]}" -o wrong.pnm \
  >/dev/null || failed "scan with the wrong profile"
echo -n "profile from a wrong reference: "
if $CHECK wrong.pnm "$REF" --mean 1.0 --max 2.5 --grey 1.0; then failed "the wrong profile passes the chart"; fi

# What cannot be used is refused before the scanner moves.
echo "not a profile" >bad.icc
out=$("$ZRTSCAN" "${dev[@]}" scan -q --resolution 75 --profile bad.icc -o bad.pnm 2>&1) && failed "a bad profile scans"
grep -q "bad.icc: not an ICC profile" <<<"$out" || failed "a bad profile's message: $out"
[ ! -e bad.pnm ] || failed "a bad profile left a file"
out=$("$ZRTSCAN" profile raw.tiff bad.icc -o x.icc 2>&1) && failed "profile with a bad reference"
grep -q "not a CGATS reference" <<<"$out" || failed "a bad reference's message: $out"
exit $fail
