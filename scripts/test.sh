#!/usr/bin/env bash
# Installs what is missing, builds every target and runs all tests.
# Usage: scripts/test.sh [preset]   (default, asan or tsan; default: default)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/install-deps.sh
echo "test: configuring and building preset '${preset}'"
cmake --preset "${preset}" >/dev/null
cmake --build --preset "${preset}"
echo "test: running the tests"
ctest --preset "${preset}" -j2
