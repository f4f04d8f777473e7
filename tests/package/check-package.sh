#!/usr/bin/env bash
# check-package.sh BUILD_DIR VERSION
# Builds the Debian package from BUILD_DIR, unpacks it into a scratch root and
# checks what a user would get: the files in their places, the udev rule's
# syntax, the desktop entry and metainfo, lintian, and a whole simulated
# update run by the unpacked program.
set -euo pipefail
build=$1
version=$2
arch=$(dpkg --print-architecture)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestra-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/out/kestra-updater_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work/out")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6core6 libc6 libudev1; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
for script in postinst postrm; do
    dpkg-deb -I "$deb" "$script" | grep -q "udevadm trigger --subsystem-match=hidraw" ||
        fail "$script does not trigger hidraw"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in \
    usr/bin/kestra-updater \
    usr/bin/kestra-virtual-unit \
    usr/lib/udev/rules.d/70-kestra-unit.rules \
    usr/share/applications/net.kestra.Updater.desktop \
    usr/share/icons/hicolor/scalable/apps/kestra-updater.svg \
    usr/share/metainfo/net.kestra.Updater.metainfo.xml \
    usr/share/man/man1/kestra-updater.1.gz \
    usr/share/man/man1/kestra-virtual-unit.1.gz \
    usr/share/doc/kestra-updater/copyright; do
    [ -s "$root/$file" ] || fail "missing or empty in the package: /$file"
done
unexpected=$(cd "$root" && find . -type f | grep -v -e '^./usr/bin/' -e '^./usr/lib/udev/' -e '^./usr/share/' || true)
[ -z "$unexpected" ] || fail "files outside the expected places: $unexpected"
[ -x "$root/usr/bin/kestra-updater" ] || fail "kestra-updater is not executable"

if command -v udevadm >/dev/null 2>&1 && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$root/usr/lib/udev/rules.d/70-kestra-unit.rules"
else
    echo "check-package: udevadm verify not available, rule syntax not checked"
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$root/usr/share/applications/net.kestra.Updater.desktop"
fi
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/net.kestra.Updater.metainfo.xml" ||
        fail "the metainfo does not validate"
fi
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
fi

"$root/usr/bin/kestra-updater" --version | grep -qx "kestra-updater $version" ||
    fail "the unpacked program does not report version $version"
"$root/usr/bin/kestra-updater" --simulate --headless --wait 20 >"$work/run.log" 2>&1 ||
    { tail -20 "$work/run.log" >&2; fail "the unpacked program's simulated update failed"; }
tail -1 "$work/run.log"
