#!/usr/bin/env bash
# The demo on Windows, under Wine (called by scripts/demo.sh --windows): builds the Windows programs and the setup
# program, generates a package on a local mirror, installs the setup silently in a fresh Wine prefix and runs the
# download in the Win32 window on a virtual display (start pressed, closed in the middle, resumed by its autorun
# start, installer started), then uninstalls. Screenshots land in build/windows/screenshots.
#
#   scripts/demo-windows.sh [--size BYTES] [--files N] [--rate BYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
size=96M
files=8
rate=8M
while (($#)); do
    case "$1" in
    --size) size=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    *) echo "usage: scripts/demo.sh --windows [--size BYTES] [--files N] [--rate BYTES]" >&2; exit 2 ;;
    esac
done

build=${MORVEL_WINDOWS_BUILD:-$root/build/windows}
export MORVEL_WINDOWS_BUILD=$build
scripts/build-windows.sh
cmake -S . -B "$build-mirror" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_BUILD_UI=OFF \
    -DMORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build-mirror" -j "${MORVEL_DEPS_JOBS:-2}" --target morvel-mirror >/dev/null
mirror=$build-mirror/tools/mirror/morvel-mirror
# The installer stand-in belongs to the tests, which a demo build may not have made yet.
cmake --build "$build" --target morvel_installer_probe >/dev/null

prefix=$(mktemp -d "${TMPDIR:-/tmp}/morvel-wine.XXXXXX")
locales=$(mktemp -d "${TMPDIR:-/tmp}/morvel-locale.XXXXXX")
package=$(mktemp -d "${TMPDIR:-/tmp}/morvel-mirror.XXXXXX")
mirror_pid=
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    if [ -n "$mirror_pid" ]; then kill "$mirror_pid" 2>/dev/null || true; fi
    rm -rf "$prefix" "$locales" "$package"
}
trap cleanup EXIT

# A Chinese Windows, as the program's users have.
localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" 2>/dev/null || [ -d "$locales/zh_CN.UTF-8" ]
export LOCPATH=$locales LC_ALL=zh_CN.UTF-8
wineboot -i >/dev/null 2>&1
wineserver -w

echo "== generating a package of $size in $files files"
"$mirror" generate --root "$package" --size "$size" --files "$files" \
    --installer "$build/bin/morvel_installer_probe.exe" >/dev/null
"$mirror" serve --root "$package" --port-file "$package/port" --rate "$rate" >"$package/serve.out" 2>&1 &
mirror_pid=$!
for _ in $(seq 100); do [ -s "$package/port" ] && break; sleep 0.1; done
[ -s "$package/port" ] || { cat "$package/serve.out"; exit 1; }

setup=$(ls "$build"/morvel-setup-*.exe)
echo "== installing $(basename "$setup") and downloading in the Win32 window"
scripts/test-windows-window.sh "$setup" "http://127.0.0.1:$(head -1 "$package/port")" "$package" \
    "$build/screenshots"
echo "== downloaded $(wc -l <"$package/manifest.txt") files of $size, each byte-identical to the mirror's"
echo "== screenshots: $build/screenshots"
