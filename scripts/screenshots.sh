#!/usr/bin/env bash
# Makes the README's pictures again: the window in the middle of an update of
# the virtual unit, and a headless update as a terminal shows it. Runs under
# Xvfb (package xvfb), so no display is needed; writes docs/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }
cmake --preset default >/dev/null
cmake --build --preset default --target kestra-updater kestra_screenshots

out=docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work"
shoot() { xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb build/default/docs/kestra_screenshots "$@"; }

echo "screenshots: the window mid-update"
shoot window "$out/window-mid-update.png"

echo "screenshots: a headless update on a terminal"
# script(1) gives the updater a terminal, so it draws its live lines.
COLUMNS=100 script -qec "build/default/app/kestra-updater --simulate --headless" "$work/session.raw" >/dev/null
grep -av -e '^Script started' -e '^Script done' "$work/session.raw" |
    sed "s|/tmp/kestra-bus-[A-Za-z0-9]*|/tmp/kestra-bus-XXXXXX|g" >"$work/session.txt"
shoot text "$work/session.txt" "$out/headless-terminal.png"
echo "screenshots: written to $out"
