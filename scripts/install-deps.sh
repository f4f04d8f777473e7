#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks, the
# sanitizer and fuzz builds and clang-tidy need, and only those that are
# missing. Runs apt-get as root, through sudo otherwise.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libudev-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    srecord python3
    dpkg-dev lintian desktop-file-utils appstream
    clang libclang-rt-14-dev llvm clang-tidy ccache
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all build packages are present."
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo is available." >&2
    exit 1
fi

echo "install-deps: installing missing Debian packages: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done."
