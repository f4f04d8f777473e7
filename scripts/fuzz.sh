#!/usr/bin/env bash
# Runs every fuzz target the fuzz preset built, each for FUZZ_SECONDS (60) from
# a copy of its seed folder, and fails on a crash, a leak, a sanitizer report
# or a time-out. First it checks once that the seeds reach the functions the
# target names (COVERS in its CMakeLists): a target that never gets into its
# parser fuzzes nothing.
# Usage: scripts/fuzz.sh [build dir]   (default: build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/fuzz}"
seconds="${FUZZ_SECONDS:-60}"

shopt -s nullglob
descriptions=("${build}"/fuzzers/*.fuzzer)
if [ ${#descriptions[@]} -eq 0 ]; then
    echo "fuzz: no fuzz targets described in ${build}/fuzzers (build the fuzz preset first)" >&2
    exit 1
fi

# print_coverage names functions through the symbolizer.
if ! command -v llvm-symbolizer >/dev/null 2>&1; then
    echo "fuzz: llvm-symbolizer is not on PATH; coverage cannot be named" >&2
    exit 1
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Debug lines (a dropped partial reply, say) would be most of the run time.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-*.debug=false}"

# The sanitizers' own reports, in case one did not end the process.
reports='ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:|ERROR: libFuzzer'

failed=()
for description in "${descriptions[@]}"; do
    name="$(basename "${description}" .fuzzer)"
    binary="$(sed -n 's/^binary=//p' "${description}")"
    seeds="$(sed -n 's/^corpus=//p' "${description}")"
    covers="$(sed -n 's/^covers=//p' "${description}")"
    work="${build}/fuzz-runs/${name}"
    rm -rf "${work}"
    mkdir -p "${work}/corpus" "${work}/artifacts"
    log="${work}/fuzz.log"

    # The seeds alone, run once: which of the target's functions they reach.
    "${binary}" -runs=0 -print_coverage=1 "${seeds}" >"${work}/coverage.log" 2>&1 || {
        echo "fuzz: ${name}: the seeds alone fail; see ${work}/coverage.log" >&2
        failed+=("${name}")
        continue
    }
    missing=()
    IFS='|' read -r -a wanted <<<"${covers}"
    for function in "${wanted[@]}"; do
        if ! grep -E "^COVERED_FUNC: .* ${function}" "${work}/coverage.log" | grep -q .; then
            missing+=("${function}")
        fi
    done
    if [ ${#missing[@]} -ne 0 ]; then
        echo "fuzz: ${name}: coverage lacks ${missing[*]}; see ${work}/coverage.log" >&2
        failed+=("${name}")
        continue
    fi
    echo "fuzz: ${name}: the seeds reach ${wanted[*]}"

    # New inputs go to the scratch folder; the seed folder is only read.
    start=${SECONDS}
    status=0
    "${binary}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="${work}/artifacts/" \
        "${work}/corpus" "${seeds}" >"${log}" 2>&1 || status=$?
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "${log}")"
    if [ ${status} -ne 0 ] || grep -Eq "${reports}" "${log}"; then
        echo "fuzz: ${name}: FAILED after $((SECONDS - start)) s (exit ${status}); see ${log}" >&2
        grep -E "${reports}|^==[0-9]+==|SUMMARY" "${log}" | head -20 >&2 || true
        ls "${work}/artifacts" >&2
        failed+=("${name}")
    else
        echo "fuzz: ${name}: ${execs:-?} inputs in $((SECONDS - start)) s, no finding"
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: ${#descriptions[@]} target(s) clean"
