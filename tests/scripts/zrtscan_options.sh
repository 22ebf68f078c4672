#!/usr/bin/env bash
# zrtscan typed as users type it: options before or after the subcommand,
# the common scanning command's names (-d -L -l -t -x -y --format -o -
# --batch -p --version), and every image format checked by the tools that
# read it (identify, djpeg, tiffinfo, exiftool, pdfinfo, qpdf).
set -uo pipefail
BUILD=$1
ZRTSCAN="$(cd "$BUILD" && pwd)/bin/zrtscan"
source "$(dirname "$0")/scratch.bash"
zrt_scratch options
cd "$work"
fail=0
failed() { echo "FAILED: $*"; fail=1; }
run() { # description, command...: must succeed; output in $work/out
  local what=$1; shift
  if ! "$@" >"$work/out" 2>"$work/err"; then failed "$what"; cat "$work/out" "$work/err"; return 1; fi
}
has() { # file, pattern, description
  grep -Eq "$2" "$1" || { failed "$3"; sed 's/^/    /' "$1" | head -20; }
}

# Each form of one 20 x 10 mm area at 150 dpi: 118 x 59 pixels.
forms=(
  "options after the subcommand|scan -q --resolution 150 --area 0,0,20,10 -o f1.png"
  "options before it|-q -d sim scan --resolution 150 --area 0,0,20,10 -o f2.png"
  "scanimage geometry|scan -d sim -l 0 -t 0 -x 20 -y 10 --resolution 150 --format=png -o f3.png"
  "no subcommand scans|-q --resolution 150 -x 20 -y 10 -o f4.png"
)
for form in "${forms[@]}"; do
  what=${form%%|*}; read -ra args <<<"${form#*|}"
  run "$what" "$ZRTSCAN" "${args[@]}" || continue
  out=${args[-1]}
  [ "$(identify -format '%w %h' "$out" 2>&1)" = "118 59" ] || failed "$what: $(identify -format '%w %h' "$out" 2>&1)"
done

# --json after a subcommand, as the README shows it.
run "preview" "$ZRTSCAN" preview -q -o preview.tiff
run "frames ... --json" "$ZRTSCAN" frames preview.tiff --json &&
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert len(d["frames"]) >= 5' out ||
  failed "frames --json gives the frames"

run "-L" "$ZRTSCAN" -L && has out '^sim ' "-L lists the virtual scanner"
run "--version" "$ZRTSCAN" --version && has out '^zrtscan [0-9]+\.[0-9]+' "--version"
run "--help" "$ZRTSCAN" --help && has out '^Usage: zrtscan \[OPTIONS\]' "help names the program" &&
  has out 'existing file .* is replaced' "help says what happens to existing files" && has out '^  --no-clobber' "--no-clobber"
run "scan --help" "$ZRTSCAN" scan --help && has out '^Usage: zrtscan scan \[OPTIONS\]' "scan help names the program" && for o in --format --compress --quality --batch --batch-count -l -t -x -y; do
  has out "^  $o[ ,]" "help describes $o"
done

# -o - streams through a pipe; the reader sees the whole image.
for fmt in pnm tiff png jpeg; do
  "$ZRTSCAN" scan -q --resolution 150 -x 20 -y 10 --format "$fmt" -o - 2>"$work/err" | cat >"pipe.$fmt"
  got=$(identify -format '%m %w %h' "pipe.$fmt" 2>&1)
  case $fmt in pnm) want="PPM 118 59";; tiff) want="TIFF 118 59";; png) want="PNG 118 59";; jpeg) want="JPEG 118 59";; esac
  [ "$got" = "$want" ] || { failed "-o - as $fmt: $got"; cat "$work/err"; }
done
# Without -o and with standard output a pipe, the image goes there as PNM.
"$ZRTSCAN" -q --resolution 75 -x 20 -y 10 >std.out 2>"$work/err"
[ "$(identify -format '%m %w %h' std.out 2>&1)" = "PPM 59 29" ] || failed "scanimage-style PNM to standard output"

# -p shows progress although standard error is a file.
run "-p" "$ZRTSCAN" scan -p --resolution 75 -x 20 -y 10 -o p.png && has err 'scan: [0-9]+/[0-9]+ lines' "-p progress lines"
run "default: no progress off a terminal" "$ZRTSCAN" scan --resolution 75 -x 20 -y 10 -o p.png &&
  ! grep -q 'lines/s' err || failed "progress without -p on a file"

# JPEG: a valid stream (djpeg decodes it), the resolution, Exif and the sRGB profile.
run "jpeg" "$ZRTSCAN" scan -q --resolution 150 -x 40 -y 30 --quality 90 -o page.jpg
djpeg page.jpg >page-decoded.ppm 2>"$work/err" || { failed "djpeg page.jpg"; cat "$work/err"; }
[ "$(identify -format '%w %h %x' page-decoded.ppm page.jpg | head -c 7)" = "236 177" ] || failed "jpeg size"
identify -verbose page.jpg >meta.txt
has meta.txt 'exif:Make: KELVO' "jpeg Exif make"
has meta.txt 'exif:Model: QM-73196P' "jpeg Exif model"
has meta.txt 'exif:DateTime: [0-9]{4}:[0-9]{2}:[0-9]{2} ' "jpeg Exif date"
has meta.txt 'exif:Software: zrtscan ' "jpeg Exif software"
has meta.txt 'Resolution: 150x150' "jpeg resolution"
has meta.txt 'icc:description: sRGB' "jpeg sRGB profile"

# PNG: text and Exif before the image data, Exif once, a date exiftool reads.
run "png" "$ZRTSCAN" scan -q --resolution 75 -x 20 -y 10 -o meta.png
exiftool -validate -warning -a meta.png >valid.txt 2>&1
has valid.txt '^Validate +: OK$' "exiftool finds nothing to warn of in our PNG"

# PDF: one page, the size of the scanned area (40 x 30 mm), accepted by qpdf.
run "pdf" "$ZRTSCAN" scan -q --resolution 150 -x 40 -y 30 -o page.pdf
pdfinfo page.pdf >info.txt 2>&1 || failed "pdfinfo page.pdf"
has info.txt '^Pages: +1$' "pdf pages"
has info.txt '^Page size: +113\.2[0-9] x 84\.9[0-9] pts' "pdf page size of the area"
has info.txt '^Producer: +zrtscan ' "pdf producer"
has info.txt '^Creator: +KELVO QM-73196P' "pdf scanner"
has info.txt '^CreationDate: ' "pdf date"
qpdf --check page.pdf >check.txt 2>&1 || { failed "qpdf --check page.pdf"; cat check.txt; }
# A 16-bit page is lossless Flate with 16-bit components.
run "pdf 16-bit" "$ZRTSCAN" scan -q --mode gray16 --resolution 75 -x 20 -y 10 -o deep.pdf
qpdf --check deep.pdf >check.txt 2>&1 || { failed "qpdf --check deep.pdf"; cat check.txt; }
pdfimages -list deep.pdf >images.txt 2>&1
has images.txt 'image +59 +29 +icc +1 +16 +image' "16-bit grey PDF image, Flate"

# --batch: numbered files, or the pages of one PDF.
run "batch files" "$ZRTSCAN" scan -q --resolution 75 -x 20 -y 10 --batch=page%d.png --batch-count 2 --batch-start 3
[ -f page3.png ] && [ -f page4.png ] && [ ! -e page5.png ] || failed "batch wrote $(ls page*.png 2>/dev/null)"
run "batch zero-padded" "$ZRTSCAN" scan -q --resolution 75 -x 20 -y 10 --batch=p%03d-%%.jpeg --batch-count 2
[ "$(ls p*-%.jpeg 2>/dev/null | tr '\n' ' ')" = "p001-%.jpeg p002-%.jpeg " ] || failed "batch %03d wrote $(ls p*.jpeg 2>/dev/null)"
# --no-clobber: a later page in the way is refused before the first is scanned.
run "--no-clobber" "$ZRTSCAN" scan -q --resolution 75 -x 20 -y 10 --no-clobber -o fresh.png
"$ZRTSCAN" scan -q --resolution 75 -x 20 -y 10 --no-clobber --batch=p%03d-%%.jpeg --batch-count 2 --batch-start 0 \
  >/dev/null 2>&1 && failed "--no-clobber batch over p001"
[ ! -e p000-%.jpeg ] || failed "--no-clobber scanned page 0 although page 1 was in the way"
run "batch pdf" "$ZRTSCAN" scan -q --resolution 75 -x 20 -y 10 --batch-count 3 -o pages.pdf
pdfinfo pages.pdf 2>&1 | has /dev/stdin '^Pages: +3$' "batch PDF has three pages"
qpdf --check pages.pdf >check.txt 2>&1 || { failed "qpdf --check pages.pdf"; cat check.txt; }
printf '\n' | "$ZRTSCAN" scan -q --resolution 75 -x 20 -y 10 --batch=prompt%d.pnm --batch-prompt >/dev/null 2>&1
[ -f prompt1.pnm ] && [ -f prompt2.pnm ] && [ ! -e prompt3.pnm ] || failed "batch prompt: one Enter, two pages"

# TIFF compression: smaller files with the same pixels.
run "tiff none" "$ZRTSCAN" scan -q --resolution 150 -x 40 -y 30 -o plain.tiff
for c in deflate lzw; do
  run "tiff $c" "$ZRTSCAN" scan -q --resolution 150 -x 40 -y 30 --compress $c -o $c.tiff
  tiffinfo $c.tiff 2>/dev/null | has /dev/stdin "Compression Scheme: $( [ $c = lzw ] && echo LZW || echo AdobeDeflate)" "$c scheme"
  [ "$(compare -metric AE plain.tiff $c.tiff null: 2>&1)" = "0" ] || failed "$c pixels differ from the uncompressed"
  [ "$(stat -c %s $c.tiff)" -lt "$(stat -c %s plain.tiff)" ] || failed "$c is not smaller"
done

# PNG in each sample layout (byte samples are deflated in run-length mode,
# the others in the usual one): the same pixels as a PNM of the same scan.
for mode in color24 gray8 color48 lineart; do
  run "png $mode" "$ZRTSCAN" scan -q --resolution 150 -x 40 -y 30 --mode $mode -o $mode.png
  run "pnm $mode" "$ZRTSCAN" scan -q --resolution 150 -x 40 -y 30 --mode $mode -o $mode.pnm
  [ "$(compare -metric AE $mode.pnm $mode.png null: 2>&1)" = "0" ] || failed "$mode PNG pixels differ from the PNM"
  [ "$(stat -c %s $mode.png)" -lt "$(stat -c %s $mode.pnm)" ] || failed "$mode PNG is not smaller than the PNM"
done

[ $fail -eq 0 ] && echo "zrtscan options and formats: all checks passed"
exit $fail
