#!/usr/bin/env bash
# Calibration at every resolution the scanner offers: `calibrate --resolution
# R` calibrates what a scan at R will load (no scan calibrates again, no
# Unknown.shd), `info` reports it, a resolution the scanner does not offer is
# refused before anything moves; and a scan right after calibrating gives the
# same pixels as the same scan in a later session that loads the cache.
set -uo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch calibrate
cd "$work"
fail=0
failed() { echo "FAILED: $*"; fail=1; }
fresh() { rm -rf "$TMPDIR" && mkdir "$TMPDIR"; }
dev=(-d "sim:film=none")

for r in 75 150 300; do
  fresh
  ZRT_DEBUG=1 ZRT_DEBUG_FILE=cal.log "$ZRTSCAN" "${dev[@]}" calibrate --resolution $r >out 2>&1 ||
    { failed "calibrate --resolution $r"; cat out; }
  grep -q "Calibrated flatbed for scans at $r dpi" out || { failed "calibrate $r says"; cat out; }
  ZRT_DEBUG=1 ZRT_DEBUG_FILE=scan.log "$ZRTSCAN" "${dev[@]}" scan -q --resolution $r -x 20 -y 10 -o s.pnm >/dev/null 2>&1 ||
    failed "scan at $r"
  grep -q "DoCalibration" scan.log && failed "the scan at $r calibrated again"
  ls "$TMPDIR" | grep -qi unknown && failed "calibrating $r wrote $(ls "$TMPDIR")"
  "$ZRTSCAN" "${dev[@]}" info >info.txt || failed "info"
  grep -q "Calibration  flatbed valid at 75-600 dpi, needed at 1200-4800 dpi" info.txt ||
    { failed "info after calibrating $r"; cat info.txt; }
done

# Not offered: refused, naming the offered ones, before the scanner moves.
fresh
ZRT_DEBUG=3 ZRT_DEBUG_FILE=bad.log "$ZRTSCAN" "${dev[@]}" calibrate --resolution 500 >out 2>&1 &&
  failed "calibrate --resolution 500 succeeds"
grep -q "does not offer 500 dpi; it offers 75, 150, 300, 600, 1200, 2400, 4800 dpi" out ||
  { failed "the refusal says"; cat out; }
grep -q "DoCalibration" bad.log && failed "500 dpi calibrated"
[ -z "$(ls "$TMPDIR")" ] || failed "500 dpi left $(ls "$TMPDIR")"

# The first scan calibrates; the second loads what it saved. Without sensor
# noise the two must agree to the bit: what the cache reproduces is the
# calibration itself (a session's repeated jobs draw fresh noise).
pixels() { tail -c "$1" "$2" | md5sum; }
for source in flatbed film; do
  fresh
  if [ $source = film ]; then
    args=(-d "sim:film=neg,noise=0" scan -q --source film --resolution 600 -x 8 -y 8 --mode color48)
  else
    args=(-d "sim:film=none,noise=0" scan -q --resolution 300 -x 30 -y 20 --mode color48)
  fi
  ZRT_DEBUG=1 ZRT_DEBUG_FILE=first.log "$ZRTSCAN" "${args[@]}" -o first.pnm >/dev/null 2>&1 || failed "$source first scan"
  ZRT_DEBUG=1 ZRT_DEBUG_FILE=second.log "$ZRTSCAN" "${args[@]}" -o second.pnm >/dev/null 2>&1 || failed "$source second scan"
  grep -q "DoCalibration" first.log || failed "the first $source scan did not calibrate"
  grep -q "DoCalibration" second.log && failed "the second $source scan calibrated"
  size=$(( $(stat -c %s first.pnm) - $(head -c 200 first.pnm | grep -a -b -o "65535" | tail -1 | cut -d: -f1) - 6 ))
  [ "$(pixels $size first.pnm)" = "$(pixels $size second.pnm)" ] ||
    failed "$source: the scan right after calibrating and the one from the cache differ"
done
exit $fail
