#!/usr/bin/env bash
# `film` and `frames` as a user meets them: the frames chosen are scanned
# once each, a frame not on the strip is refused without leaving a folder,
# the window's cut-off frame is told only when every frame was asked for,
# the frame table says what its numbers are, and black-and-white film is
# named as such and developed to one grey channel.
set -uo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch film-choice
cd "$work"
fail=0
failed() { echo "FAILED: $*"; fail=1; }

"$ZRTSCAN" -q preview -o preview.tiff >/dev/null 2>err || { failed "preview"; cat err; }
found=$("$ZRTSCAN" --json frames preview.tiff | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["frames"]))')

# A frame asked for twice is scanned once; with frames chosen, the frame the
# window cuts off (which nobody chose) goes unmentioned.
"$ZRTSCAN" -q film --preview preview.tiff --resolution 300 --frames 2,1,2 -o twice >out 2>err ||
  { failed "film --frames 2,1,2"; cat out err; }
[ "$(cat out)" = "$(printf 'Wrote twice/frame-02.tiff (negative)\nWrote twice/frame-01.tiff (negative)')" ] ||
  { failed "film --frames 2,1,2 wrote"; cat out; }
! grep -q 'lies partly outside' err || { failed "the cut-off frame was told although frames were chosen"; cat err; }
# A frame not on the strip: refused after the preview, and the folder made
# for it removed again; a folder that was there stays.
"$ZRTSCAN" -q film --preview preview.tiff --frames "$((found + 2))" -o missing >out 2>err
[ $? -eq 2 ] && grep -q "there is no frame $((found + 2)) on the preview (found $found)" err ||
  { failed "film --frames beyond the strip"; cat err; }
[ ! -e missing ] || failed "film --frames beyond the strip left the folder $(ls -R missing)"
mkdir -p kept/deeper
"$ZRTSCAN" -q film --preview preview.tiff --frames 99 -o kept/deeper/new >/dev/null 2>&1
[ -d kept/deeper ] && [ ! -e kept/deeper/new ] || failed "a refused film run removed what it had not made"

# frames: the units said, no unexplained column, the film named.
"$ZRTSCAN" frames preview.tiff >table || failed "frames"
head -n 2 table >head.txt
[ "$(cat head.txt)" = "$(printf '%s\n%s' 'Frames on preview.tiff, in pixels of the 300 dpi preview from its top left corner:' \
  'frame    left    top  right bottom  film')" ] || { failed "frames table head"; cat table; }
sed -n 3p table | grep -Eq '^1 +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+  negative$' || { failed "frames row"; cat table; }

# Black-and-white film: named in the table, developed to one grey channel.
BW="--device sim:film=bw"
# shellcheck disable=SC2086
"$ZRTSCAN" -q $BW preview -o bw.tiff >/dev/null 2>&1 && "$ZRTSCAN" frames bw.tiff >bw.txt || failed "b&w preview"
sed -n 3p bw.txt | grep -q ' b&w negative$' || { failed "frames names b&w film"; cat bw.txt; }
# shellcheck disable=SC2086
"$ZRTSCAN" -q $BW film --preview bw.tiff --resolution 300 --frames 1 -o bw >out 2>err || { failed "b&w film"; cat err; }
tiffinfo bw/frame-01.tiff 2>/dev/null | grep -q 'Samples/Pixel: 1' || failed "b&w positive is not one grey channel"
tiffinfo bw/frame-01.tiff 2>/dev/null | grep -q 'Photometric Interpretation: min-is-black' || failed "b&w photometric"
# shellcheck disable=SC2086
"$ZRTSCAN" -q $BW film --preview bw.tiff --resolution 300 --frames 1 --format png -o bwpng >/dev/null 2>&1 &&
  [ "$(identify -format '%[channels] %z' bwpng/frame-01.png)" = "gray 16" ] ||
  failed "b&w PNG positive: $(identify -format '%[channels] %z' bwpng/frame-01.png 2>&1)"

[ $fail -eq 0 ] && echo "zrtscan film choice: all checks passed"
exit $fail
