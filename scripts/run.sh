#!/usr/bin/env bash
# Installs what is missing, builds the updater and runs a whole update.
# Without arguments it updates the built-in virtual unit (--simulate); with no
# display it runs headless and prints its progress. Any arguments are passed to
# kestra-updater instead, e.g.  scripts/run.sh            (a real unit, windowed)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
echo "run: building kestra-updater"
cmake --preset default >/dev/null
cmake --build --preset default --target kestra-updater

updater=build/default/app/kestra-updater
if [ $# -gt 0 ]; then
    exec "$updater" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display: updating the virtual unit headless"
    exec "$updater" --simulate --headless
fi
echo "run: updating the virtual unit in the window"
exec "$updater" --simulate
