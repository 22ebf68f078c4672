#!/usr/bin/env bash
# What the web app says when a scan fails or the scanner is gone, in headless
# Chromium (web_app_states.py); its screenshots are kept in
# BUILD/test-screenshots/web-app.
set -euo pipefail
source "$(dirname "$0")/scratch.bash"
zrt_scratch web-states
/usr/bin/python3 "$(dirname "$0")/web_app_states.py" "$1"
