#!/usr/bin/env bash
# Presses a SkinButton through the accessibility bus, as a screen reader or a
# desktop automation tool would, and checks that the button is clicked once.
# Runs corvan-gallery on a virtual X server with its own session bus.
set -euo pipefail

if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xvfb-run >/dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed; the accessibility test needs an X server"
    exit 77   # SKIP_RETURN_CODE: CTest shows the test as skipped
fi
for tool in dbus-run-session; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing"; exit 1; }
done

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${CORVAN_BUILD_DIR:-$here/../../build}
gallery=$build/corvan-gallery
if [ ! -x "$gallery" ]; then
    echo "FAIL: $gallery is not built"
    exit 1
fi
# pyatspi comes from the system's Python packages.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- "$python" "$here/a11y_press_probe.py" "$gallery"
