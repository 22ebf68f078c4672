#!/usr/bin/env bash
# The web app's film view driven in headless Chromium (web_app_film.py); its
# screenshots are kept in BUILD/test-screenshots/web-app.
set -euo pipefail
source "$(dirname "$0")/scratch.bash"
zrt_scratch web-film
/usr/bin/python3 "$(dirname "$0")/web_app_film.py" "$1"
