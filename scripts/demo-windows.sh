#!/usr/bin/env bash
# The demo on Windows, under Wine (called by scripts/demo.sh --windows): builds the Windows programs, generates a
# package on a local mirror and signs it with a key pair made for this run, makes the setup program in a release
# build with that mirror's address and public key compiled in (build/windows-release), installs it silently in a
# fresh Wine prefix and runs the download in the Win32 window on a virtual display (start pressed, closed in the
# middle, resumed by its autorun start, installer started), then uninstalls. Screenshots land in
# build/windows/screenshots.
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
# Of the test build only the installer stand-in, which the mirror serves as the package's installer.
scripts/build-windows.sh --target morvel_installer_probe
source scripts/wine-session.sh
mirror=$(wine_session_mirror_tool "$build")

trap wine_session_cleanup EXIT
wine_session_start

echo "== generating a package of $size in $files files"
wine_session_mirror "$mirror" "$size" "$files" "$rate" "$build/bin/morvel_installer_probe.exe"

echo "== making the setup program in a release build for this mirror and the run's key ($build-release)"
wine_session_release_setup "$build"
echo "== installing $(basename "$setup") and downloading in the Win32 window"
"${chinese[@]}" scripts/test-windows-window.sh "$setup" "$package" "$build/screenshots"
echo "== downloaded $(wc -l <"$package/manifest.txt") files of $size, each byte-identical to the mirror's, from a"
echo "   package list whose signature the installed program verified with its compiled-in key"
echo "== screenshots: $build/screenshots"
