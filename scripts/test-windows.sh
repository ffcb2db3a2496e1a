#!/usr/bin/env bash
# The Windows stage of the test command: builds the Windows core and its tests (scripts/build-windows.sh, the
# dependencies cached outside the clone) and runs every Windows test program under Wine, in a Wine prefix made
# for this run in a temporary folder. No display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${MORVEL_WINDOWS_BUILD:-$root/build/windows}
export MORVEL_WINDOWS_BUILD=$build

start=$SECONDS
scripts/build-windows.sh

prefix=$(mktemp -d "${TMPDIR:-/tmp}/morvel-wine.XXXXXX")
locales=$(mktemp -d "${TMPDIR:-/tmp}/morvel-locale.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# Wine must not try to open windows: the stage runs the same with or without a display.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix" "$locales"
}
trap cleanup EXIT

# A Chinese Windows, as the users have: Wine takes its code page (GBK, 936) from the locale. The locale is
# compiled into a folder of this run (LOCPATH), so the machine's own locales stay as they are; it is UTF-8 on the
# Linux side, so file names with any character still reach the disk.
localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" 2>/dev/null || [ -d "$locales/zh_CN.UTF-8" ]
export LOCPATH=$locales LC_ALL=zh_CN.UTF-8
wineboot -i >/dev/null 2>&1
wineserver -w

summary=$(mktemp)
failed=0
for test in "$build"/bin/*_test.exe; do
    name=$(basename "$test" .exe)
    echo "== wine $name"
    if ! (cd "$build/bin" && wine "$test" --gtest_brief=1) >"$summary" 2>&1; then
        cat "$summary"
        failed=1
    else
        grep -E '^\[  (PASSED|SKIPPED) ' "$summary" || true
    fi
done
rm -f "$summary"
echo "== Windows stage took $((SECONDS - start)) s"
exit "$failed"
