#!/usr/bin/env bash
# zrtscan's colour: 8-bit samples carry the sRGB curve and an sRGB profile,
# 16-bit samples stay linear with a linear-sRGB profile, and the profiles
# and the scanner's metadata read back with exiftool and ImageMagick.
set -uo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch colour
cd "$work"
fail=0
failed() { echo "FAILED: $*"; fail=1; }

# Profile and metadata of each kind of file: name, options, profile description.
cases=(
  "c8.tiff|--mode color24|sRGB built-in"
  "c8.png|--mode color24|sRGB built-in"
  "g8.png|--mode gray8|Grey, sRGB curve"
  "c16.tiff|--mode color48|Linear sRGB"
  "g16.png|--mode gray16|Grey, linear"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file opts want <<<"$c"
  # shellcheck disable=SC2086
  "$ZRTSCAN" scan -q --resolution 75 -x 30 -y 20 $opts -o "$file" >/dev/null 2>err || { failed "scan $file"; cat err; continue; }
  exiftool -s -s -s -ProfileDescription -Make -Model -Software -XResolution "$file" >meta 2>&1
  desc=$(sed -n 1p meta)
  [ "$desc" = "$want" ] || failed "$file profile: '$desc', expected '$want'"
  [ "$(sed -n 2,5p meta | tr '\n' '|')" = "KELVO|QM-73196P|zrtscan $("$ZRTSCAN" --version | cut -d' ' -f2)|75|" ] ||
    { failed "$file metadata"; cat meta; }
  exiftool -s -s -s -DateTimeOriginal -DateTime -ModifyDate "$file" | grep -Eq '^[0-9]{4}:[0-9]{2}:[0-9]{2} ' ||
    failed "$file has no date"
done
tiffinfo c8.tiff 2>/dev/null | grep -q "ICC Profile: <present>" || failed "tiffinfo sees no ICC profile in c8.tiff"
identify -verbose c8.png | grep -q "icc:description: sRGB built-in" || failed "identify sees no sRGB profile in c8.png"

# The grey wedge of the chart (16 steps across the glass, in its first
# inch): each step's 8-bit value is the sRGB encoding of its linear 16-bit
# value, and the mid-grey steps stand far above a linear 8-bit value.
"$ZRTSCAN" scan -q --resolution 75 -t 5 -y 15 --mode gray16 -o wedge16.pnm >/dev/null &&
  "$ZRTSCAN" scan -q --resolution 75 -t 5 -y 15 --mode gray8 -o wedge8.pnm >/dev/null || failed "wedge scans"
python3 - wedge16.pnm wedge8.pnm <<'PY' || fail=1
import struct, sys

def read_pnm(path):
    data = open(path, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace(): at += 1
        if data[at:at + 1] == b'#':
            at = data.index(b'\n', at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace(): end += 1
        fields.append(data[at:end]); at = end
    at += 1
    w, h, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    if maxval > 255:
        samples = struct.unpack('>%dH' % (w * h), data[at:at + 2 * w * h])
    else:
        samples = data[at:at + w * h]
    return w, h, samples

def srgb(v):
    return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055

w, h, deep = read_pnm(sys.argv[1])
w8, h8, flat = read_pnm(sys.argv[2])
assert (w, h) == (w8, h8), 'sizes differ'
mid_gap, uniform = 0, 0
for step in range(16):
    x0, x1 = int((step + 0.3) * w / 16), int((step + 0.7) * w / 16)
    pixels = [(x, y) for y in range(h) for x in range(x0, x1)]
    linear = sum(deep[y * w + x] for x, y in pixels) / len(pixels) / 65535
    spread = (sum((deep[y * w + x] / 65535 - linear) ** 2 for x, y in pixels) / len(pixels)) ** 0.5
    if spread > 0.01:
        continue  # the chart's marks cross this step
    uniform += 1
    encoded = sum(flat[y * w + x] for x, y in pixels) / len(pixels)
    expected = 255 * srgb(linear)
    if abs(encoded - expected) > 3:
        sys.exit('FAILED: wedge step %d: linear %.3f gives %.1f, sRGB wants %.1f' % (step, linear, encoded, expected))
    if 0.15 < linear < 0.3:
        mid_gap = max(mid_gap, encoded - 255 * linear)
if uniform < 10:
    sys.exit('FAILED: only %d uniform wedge steps' % uniform)
if mid_gap < 40:
    sys.exit('FAILED: the midtones are not lifted by the sRGB curve (gap %.1f)' % mid_gap)
PY

[ $fail -eq 0 ] && echo "zrtscan colour: all checks passed"
exit $fail
