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
source scripts/wine-session.sh
mirror=$(wine_session_mirror_tool "$build")
# The installer stand-in belongs to the tests, which a demo build may not have made yet.
cmake --build "$build" --target morvel_installer_probe >/dev/null

trap wine_session_cleanup EXIT
wine_session_start

echo "== generating a package of $size in $files files"
wine_session_mirror "$mirror" "$size" "$files" "$rate" "$build/bin/morvel_installer_probe.exe"

setup=$(ls "$build"/morvel-setup-*.exe)
echo "== installing $(basename "$setup") and downloading in the Win32 window"
"${chinese[@]}" scripts/test-windows-window.sh "$setup" "$mirror_url" "$package" \
    "$build/screenshots"
echo "== downloaded $(wc -l <"$package/manifest.txt") files of $size, each byte-identical to the mirror's"
echo "== screenshots: $build/screenshots"
