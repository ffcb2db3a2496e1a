#!/usr/bin/env bash
# The Windows stage of the test command: builds the Windows core and its tests (scripts/build-windows.sh, the
# dependencies cached outside the clone) and runs every Windows test program under Wine, in a Wine prefix made
# for this run in a temporary folder, and last the Win32 window on a virtual display (Xvfb) of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${MORVEL_WINDOWS_BUILD:-$root/build/windows}
export MORVEL_WINDOWS_BUILD=$build

start=$SECONDS
scripts/build-windows.sh

# The local package mirror runs natively on loopback; the Windows engine under Wine downloads from it. The test
# command passes the one it built; on its own this stage builds it.
mirror=${MORVEL_MIRROR:-}
if [ -z "$mirror" ]; then
    cmake -S . -B "$build-mirror" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_BUILD_UI=OFF \
        -DMORVEL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build-mirror" -j "${MORVEL_DEPS_JOBS:-2}" --target morvel-mirror >/dev/null
    mirror=$build-mirror/tools/mirror/morvel-mirror
fi

prefix=$(mktemp -d "${TMPDIR:-/tmp}/morvel-wine.XXXXXX")
locales=$(mktemp -d "${TMPDIR:-/tmp}/morvel-locale.XXXXXX")
package=$(mktemp -d "${TMPDIR:-/tmp}/morvel-mirror.XXXXXX")
mirror_pid=
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# Wine must not try to open windows: the stage runs the same with or without a display.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    if [ -n "$mirror_pid" ]; then kill "$mirror_pid" 2>/dev/null || true; fi
    rm -rf "$prefix" "$locales" "$package"
}
trap cleanup EXIT

# A Chinese Windows, as the users have: Wine takes its code page (GBK, 936) from the locale. The locale is
# compiled into a folder of this run (LOCPATH), so the machine's own locales stay as they are; it is UTF-8 on the
# Linux side, so file names with any character still reach the disk.
localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" 2>/dev/null || [ -d "$locales/zh_CN.UTF-8" ]
export LOCPATH=$locales
chinese=(env LC_ALL=zh_CN.UTF-8)
"${chinese[@]}" wineboot -i >/dev/null 2>&1
wineserver -w

# Three files of 8 MB, sent at 4 MB/s in all so that a download can be caught mid-file.
"$mirror" generate --root "$package" --size 24000000 --files 3 >/dev/null
"$mirror" serve --root "$package" --port-file "$package/port" --rate 4000000 >"$package/serve.out" 2>&1 &
mirror_pid=$!
for _ in $(seq 100); do [ -s "$package/port" ] && break; sleep 0.1; done
export MORVEL_TEST_MIRROR_URL="http://127.0.0.1:$(head -1 "$package/port")"
export MORVEL_TEST_MIRROR_ROOT="Z:${package//\//\\}"

output=$(mktemp)
failed=0
total=0
for test in "$build"/bin/*_test.exe; do
    name=$(basename "$test" .exe)
    echo "== wine $name"
    if ! (cd "$build/bin" && "${chinese[@]}" wine "$test" --gtest_brief=1) >"$output" 2>&1; then
        cat "$output"
        failed=1
    else
        grep -E '^\[  (PASSED|SKIPPED) ' "$output" || true
    fi
    count=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$output" | tail -1)
    total=$((total + ${count:-0}))
done
rm -f "$output"

# The setup program and the Win32 window on a virtual display of its own: silent install, skin and controls
# by pixels, start, speed line, close question, silent uninstall.
echo "== wine morvel-setup.exe and morvel.exe (the Win32 window)"
setup=$(ls "$build"/morvel-setup-*.exe)
if ! "${chinese[@]}" scripts/test-windows-window.sh "$setup" "$MORVEL_TEST_MIRROR_URL" "$build/screenshots"; then
    failed=1
fi
total=$((total + 1))
echo "== Windows stage took $((SECONDS - start)) s"
if ((failed)); then
    exit 1
fi
# The same closing line as ctest's, which the test command adds up.
echo "100% tests passed, 0 tests failed out of ${total}"
