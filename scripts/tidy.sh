#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every source file of src/,
# sim/ and app/, two at a time, with the compile commands of a configured build
# tree. Any finding fails the run.
# Usage: scripts/tidy.sh [build dir]   (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"

if [ ! -f "${build}/compile_commands.json" ]; then
    echo "tidy: ${build}/compile_commands.json is missing (configure that tree first)" >&2
    exit 1
fi

log="${build}/clang-tidy.log"
mapfile -t files < <(git ls-files 'src/*.cpp' 'sim/*.cpp' 'app/*.cpp')
echo "tidy: ${#files[@]} files"
status=0
printf '%s\n' "${files[@]}" |
    xargs -P 2 -n 4 clang-tidy -p "${build}" --quiet >"${log}" 2>&1 || status=$?
# clang-tidy prints a count of the warnings it suppressed in headers outside
# the project; the findings are the lines that name a file.
if [ ${status} -ne 0 ] || grep -Eq '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "${log}"; then
    grep -E -A3 '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "${log}" >&2 || true
    echo "tidy: FAILED (exit ${status}); everything in ${log}" >&2
    exit 1
fi
echo "tidy: clean"
