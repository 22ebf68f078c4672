#!/usr/bin/env bash
# The network scanner's systemd unit: `make install` puts it where systemd
# looks, its ExecStart names the installed zrtscan, and systemd-analyze
# verify (where systemd is installed) finds nothing wrong with it, and
# systemd-analyze security rates its exposure 3.0 or less.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
source "$(dirname "$0")/scratch.bash"
zrt_scratch serve-unit

cmake --install "$BUILD" --prefix "$work/prefix" >/dev/null
unit="$work/prefix/lib/systemd/system/zrtscan-serve.service"
[ -f "$unit" ] || { echo "FAILED: make install put no zrtscan-serve.service under lib/systemd/system"; exit 1; }
grep -q "^ExecStart=$work/prefix/bin/zrtscan .*serve --listen 8090\$" "$unit" ||
  { echo "FAILED: ExecStart does not run the installed zrtscan: $(grep ^ExecStart "$unit")"; exit 1; }
"$work/prefix/bin/zrtscan" serve --help | grep -q -- "--listen" ||
  { echo "FAILED: the installed zrtscan has no serve command"; exit 1; }

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the unit's syntax is not checked"
  exit 0
fi
# A copy with a bogus key must be refused, else the check proves nothing.
sed 's/^Restart=on-failure/Restart=on-failure\nRestartWhenever=always/' "$unit" >"$work/broken.service"
if systemd-analyze verify "$work/broken.service" 2>&1 | grep -q "RestartWhenever"; then :; else
  echo "FAILED: systemd-analyze verify does not report an unknown key"; exit 1
fi
out=$(systemd-analyze verify "$unit" 2>&1) || { echo "FAILED: systemd-analyze verify: $out"; exit 1; }
[ -z "$out" ] || { echo "FAILED: systemd-analyze verify warns: $out"; exit 1; }
# Its exposure, as systemd rates the sandbox it gets: 3.0 or less.
if systemd-analyze security --help 2>/dev/null | grep -q -- "--offline"; then
  rating=$(systemd-analyze security --offline=yes "$unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  [ -n "$rating" ] || { echo "FAILED: systemd-analyze security gave no rating"; exit 1; }
  awk -v r="$rating" 'BEGIN { exit !(r <= 3.0) }' || { echo "FAILED: exposure $rating, above 3.0"; exit 1; }
  echo "zrtscan-serve.service: exposure $rating"
fi
echo "zrtscan-serve.service: installed and verified"
