#!/usr/bin/env bash
# The programs' manifest and the Win32 window's DPI scaling, from the Windows stage of the test command
# (scripts/test-windows.sh), on a build it has made:
#
#   scripts/test-windows-dpi.sh BUILD
#
# 1. morvel.exe and morvel-headless.exe carry the application manifest (asInvoker, PerMonitorV2, common controls 6),
#    read from the built files' resources.
# 2. morvel_window_dpi_win.exe (tests/windows/window_dpi_win.cpp) in a Wine prefix and on a virtual display of its
#    own: at Wine's default 96 DPI, then with Wine's LogPixels at 144, where the window must be 1.5 times as large
#    and show the pictures drawn at 1.5x.
# Prints one "[  PASSED  ]" line per part and exits non-zero when one fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: test-windows-dpi.sh BUILD}
failed=0

for program in morvel.exe morvel-headless.exe; do
    if python3 tests/windows/manifest/pe_manifest.py "$build/bin/$program" --check; then
        echo "[  PASSED  ] $program: manifest with asInvoker, PerMonitorV2 and common controls 6"
    else
        failed=1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/morvel-dpi.XXXXXX")
xvfb_pid=
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
# The prefix is made without a display (a desktop made on one would outlive the runs); what follows has it.
unset DISPLAY WAYLAND_DISPLAY
wineboot -i >/dev/null 2>&1
wineserver -w
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "no virtual display for the DPI test"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
# No window manager: the windows stay unmanaged, as in the other window tests.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null

run_at() {
    local dpi=$1
    # Wine 8 takes the screen's DPI from the user's desktop settings, read when a process starts.
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    if (cd "$build/bin" && MORVEL_TEST_DPI=$dpi wine morvel_window_dpi_win.exe --gtest_brief=1) \
        >"$work/run.out" 2>&1; then
        echo "[  PASSED  ] the Win32 window at $dpi DPI: scaled places and sizes, the pictures drawn for it," \
            "WM_DPICHANGED to 192, 120 and back"
    else
        cat "$work/run.out"
        failed=1
    fi
    # The prefix's processes end before the next DPI is set (it is read when a process starts); the desktop
    # process would stay on the display.
    wineserver -k 2>/dev/null || true
    wineserver -w || true
}
run_at 96
run_at 144
exit "$failed"
