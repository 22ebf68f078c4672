#!/usr/bin/env bash
# zrtscan's failures tell the user what to do: the system's reason for a
# file, outputs checked before the scanner moves, the reason a device did
# not open (from the engine's debug log), JSON errors with --json; and the
# debug log itself: silent by default, each level adding its own lines.
set -uo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch failures
cd "$work"
unset ZRT_DEBUG ZRT_DEBUG_FILE
fail=0
failed() { echo "FAILED: $*"; fail=1; }
touch afile

# Each failure: exit code, a text the message must hold, the command.
cases=(
  "1|cannot write afile/x.tiff: Not a directory|scan -o afile/x.tiff"
  "1|cannot create directory afile/film: Not a directory|film -o afile/film"
  "1|reason: sim:flim=none: option flim=none: unknown option|-d sim:flim=none info"
  "1|reason: no scanner 5a17:3c42 at USB bus 250 address 99|-d usb:250:99 info"
  "1|does not lie within the film area, 27.3 x 228.9 mm|scan --source film --mode color48 --area 30,0,10,10 -o f.tiff"
  "2|cannot tell the format of x.bmp|scan -o x.bmp"
  "2|-l 300 mm lies outside the glass, 216.1 x 297.0 mm: -l takes 0 up to 216.1 mm|scan -l 300 -o x.png"
  "2|-l -5 mm lies outside the glass, 216.1 x 297.0 mm: -l takes 0 up to 216.1 mm|scan -l -5 -o x.png"
  "2|-x -50 mm lies outside the glass, 216.1 x 297.0 mm: -x takes more than 0 up to 216.1 mm|scan -x -50 -o x.png"
  "2|-y 1e+300 mm lies outside the film area, 27.3 x 228.9 mm|scan --source film -y 1e300 -o x.png"
  "2|--frames: 0: frames are numbered from 1|film --frames 0"
  "2|--batch-count: 0: a batch has one page or more|scan --batch-count 0 -o x.pdf"
  "2|several pages go to numbered files|scan --batch-count 2 -o pages.png"
  "2|may hold one page number (%d, or %03d for 001)|scan --batch=p%s.png --batch-count 2"
  "2|x.tiff names a TIFF file, but --format png asks for PNG: give a name ending .png|scan -o x.tiff --format png"
  "2|p%d.png names a PNG file, but --format jpeg asks for JPEG|scan --batch=p%d.png --batch-count 2 --format jpeg"
  "2|unknown option --resoltion: did you mean --resolution? (zrtscan scan --help|scan --resoltion 300 -o x.png"
  "2|unknown option --frame: did you mean --frames?|film --frame 1"
  "2|unknown option --qiet: did you mean --quiet?|info --qiet"
  "2|unknown subcommand scna: did you mean scan?|scna"
  "2|--ir separate keeps the infrared beside each raw scan (frame-NN-raw-ir.tiff): add --raw|film --ir separate"
  "1|afile already exists, and --no-clobber keeps it|scan --no-clobber -o afile --format pnm"
  "1|film: clobber already holds frame-01.tiff, and --no-clobber keeps it|film --no-clobber -o clobber"
)
mkdir clobber && touch clobber/frame-01.tiff
for c in "${cases[@]}"; do
  IFS='|' read -r code text command <<<"$c"
  # shellcheck disable=SC2086
  ZRT_DEBUG_FILE= "$ZRTSCAN" -q $command >out 2>err
  got=$?
  [ "$got" -eq "$code" ] || failed "$command: exit $got, expected $code"
  grep -qF -- "$text" err || { failed "$command: message lacks '$text'"; cat err; }
  ! grep -Eq '[0-9]{12}' err || failed "$command: the message holds a number no one can read"
done
[ ! -s afile ] || failed "--no-clobber wrote over afile"
ls | grep -q partial && failed "a failure left a partial file"

# A full disk (/dev/full): the system's reason, said once in our words, and
# nothing of libtiff's or libpng's own; a device is written in place, never
# replaced by a file renamed over it.
full=(
  "/dev/full: write error: No space left on device|scan --resolution 75 --format tiff -o /dev/full"
  "standard output: write error: No space left on device|scan --resolution 75 --format png -o -"
)
for c in "${full[@]}"; do
  IFS='|' read -r text command <<<"$c"
  # shellcheck disable=SC2086
  "$ZRTSCAN" -q $command >/dev/full 2>err
  got=$?
  [ "$got" -eq 1 ] || failed "$command > /dev/full: exit $got"
  [ "$(grep -c 'No space left on device' err)" -eq 1 ] && [ "$(wc -l <err)" -eq 1 ] && grep -qF -- "$text" err ||
    { failed "$command > /dev/full: one line with the reason"; cat err; }
done
[ -c /dev/full ] || failed "/dev/full is no longer the device"

# An output that cannot be written is refused before the device is opened.
ZRT_DEBUG=1 ZRT_DEBUG_FILE="$work/log" "$ZRTSCAN" -q scan -o afile/x.tiff >/dev/null 2>&1
[ ! -s "$work/log" ] || { failed "the scanner was used although the output was unwritable"; cat "$work/log"; }
ZRT_DEBUG=1 ZRT_DEBUG_FILE="$work/log" "$ZRTSCAN" -q film -o afile/film >/dev/null 2>&1
[ ! -s "$work/log" ] || failed "film scanned before checking its directory"

# --json: the error is a JSON object on standard output.
"$ZRTSCAN" --json scan -o afile/x.png >out 2>/dev/null
python3 -c 'import json,sys; d=json.load(open("out")); assert "Not a directory" in d["error"] and d["exit_code"] == 1' ||
  { failed "--json error object"; cat out; }

# The debug log: nothing from the libraries unless asked for.
"$ZRTSCAN" scan --resolution 75 -x 20 -y 10 -o quiet.png >/dev/null 2>err
! grep -q '^zrt:' err || failed "the libraries printed without ZRT_DEBUG"
ls "$TMPDIR" | grep -q zrtscan-log && failed "the tool left its log capture behind"
# Level 1 on standard error: each export with its arguments and status.
ZRT_DEBUG=1 "$ZRTSCAN" scan -q --resolution 75 -x 20 -y 10 -o l1.png >/dev/null 2>err
grep -q '^zrt: export: FindScannerEx("sim") = 1, status 0x0000$' err || failed "level 1: FindScannerEx line"
# (An 8-bit colour page is read as 48-bit and converted through the scanner's
# input profile.)
grep -q '^zrt: export: SetScanParameter(75 x 75 dpi, x 0 y 0, 3780 x 1890, film 0, depth 48) = 1' err ||
  failed "level 1: SetScanParameter with its arguments"
! grep -q '^zrt: export: ReadScan' err || failed "level 1 lists each ReadScan block"
# Level 2 into a file: the calibration's measurements (a fresh temporary
# directory holds no calibration, so the scan calibrates).
mkdir "$work/fresh"
TMPDIR="$work/fresh" ZRT_DEBUG=2 ZRT_DEBUG_FILE="$work/l2.log" \
  "$ZRTSCAN" scan -q --resolution 150 -x 20 -y 10 -o l2.png >/dev/null 2>err
grep -Eq '^zrt: calibration: exposure pass 1 at [0-9]+ dpi: levels( [0-9]+){4} with exposures' "$work/l2.log" ||
  failed "level 2: calibration"
grep -q '^zrt: export: ReadScan(' "$work/l2.log" || failed "level 2: ReadScan blocks"
! grep -q '^zrt:' err || failed "ZRT_DEBUG_FILE given, yet the log went to standard error"
# Level 3: the exchanges with the device.
ZRT_DEBUG=3 ZRT_DEBUG_FILE="$work/l3.log" "$ZRTSCAN" info >/dev/null 2>&1
grep -Eq '^zrt: usb: write [0-9]+ bytes: [0-9a-f]{2}' "$work/l3.log" || failed "level 3: exchanges"

[ $fail -eq 0 ] && echo "zrtscan failures and debug log: all checks passed"
exit $fail
