#!/usr/bin/env bash
# Installs what is missing, builds and runs the checks of one stage, or of all
# of them in order with "ci".
# Usage: scripts/test.sh [stage...]
#   default  build, all tests                    (build/default; the default stage)
#   asan     AddressSanitizer + UBSan build, all tests        (build/asan)
#   tsan     ThreadSanitizer build, the threaded tests        (build/tsan)
#   fuzz     clang libFuzzer build, every target 60 s         (build/fuzz)
#   tidy     clang-tidy over src/, sim/ and app/              (build/default)
#   ci       all five, in that order; what .ci/run runs
# Each stage has its own build tree; ccache, when installed, keeps what the
# trees share from being compiled twice. Warnings are errors in every stage.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(default)
if [ ${#stages[@]} -eq 1 ] && [ "${stages[0]}" = ci ]; then
    stages=(default asan tsan fuzz tidy)
fi
for stage in "${stages[@]}"; do
    case "${stage}" in
        default | asan | tsan | fuzz | tidy) ;;
        *)
            echo "test: unknown stage '${stage}' (default, asan, tsan, fuzz, tidy or ci)" >&2
            exit 2
            ;;
    esac
done

scripts/install-deps.sh

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    # Paths below the checkout are hashed relative to it, so another clone
    # of the project finds the same cache entries.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure() {
    cmake --preset "$1" "${launcher[@]}" >/dev/null
}

# Every command is checked by hand: errexit does not hold inside a function
# whose status is tested, as this one's is below.
run_stage() {
    case "$1" in
        default | asan)
            configure "$1" || return 1
            cmake --build --preset "$1" || return 1
            ctest --preset "$1" -j "${CMAKE_BUILD_PARALLEL_LEVEL}" || return 1
            ;;
        tsan)
            configure tsan || return 1
            cmake --build --preset tsan || return 1
            ctest --preset tsan -j "${CMAKE_BUILD_PARALLEL_LEVEL}" -L threads || return 1
            ;;
        fuzz)
            configure fuzz || return 1
            cmake --build --preset fuzz || return 1
            scripts/fuzz.sh build/fuzz || return 1
            ;;
        tidy)
            configure default || return 1
            scripts/tidy.sh build/default || return 1
            ;;
    esac
}

times=()
total_start=${SECONDS}
for stage in "${stages[@]}"; do
    echo "test: ===== stage ${stage} ====="
    start=${SECONDS}
    if ! run_stage "${stage}"; then
        echo "test: stage ${stage} FAILED after $((SECONDS - start)) s" >&2
        exit 1
    fi
    times+=("${stage} $((SECONDS - start)) s")
    echo "test: stage ${stage} passed in $((SECONDS - start)) s"
done
echo "test: all passed in $((SECONDS - total_start)) s (${times[*]/%/;})"
