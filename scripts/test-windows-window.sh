#!/usr/bin/env bash
# The setup program and the Win32 window under Wine on a virtual display: installs morvel-setup-<version>.exe
# silently, starts the installed morvel.exe against the local mirror, checks the skin and the controls by
# pixels, presses start with the pointer, waits for the speed line to move, takes pictures mid-download, closes
# the window and answers the close question with yes, then uninstalls silently and checks that the program is
# gone and the downloads are kept.
#
#   scripts/test-windows-window.sh SETUP_EXE MIRROR_URL SCREENSHOT_FOLDER
#
# Runs inside the Windows stage (scripts/test-windows.sh), which provides WINEPREFIX, the Chinese locale and the
# mirror. Wine runs the program in a virtual desktop, where it hands the pointer to the window on top in
# Windows' order (the main dialog over the skin). Each of the two windows is read by itself (xwd -id): Wine on
# Xvfb does not redraw the keyed main dialog over the layered skin on the screen.
set -euo pipefail
setup=$1
mirror_url=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
shot_tool=$here/../tests/windows/window/xwd_shot.py
mkdir -p "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/morvel-winui.XXXXXX")
xvfb_pid=
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
start=$SECONDS

# A display of our own (no composition: Wine draws the layered skin straight into its window).
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -extension Composite -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -1 "$work/display")
export DISPLAY=:$display

# The download folder, in the settings file where the program reads it (ASCII, so the same in any code page).
version=$(sed -n 's/^project(morvel VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
roaming=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' ! -path '*/Public/*' | head -1)
mkdir -p "$roaming/Kestrune/$version/p2pupdater" "$WINEPREFIX/drive_c/morvel-downloads"
printf '[Setting]\r\nTargetDir = C:\\morvel-downloads\r\nEnableAutoRun = 0\r\n' \
    >"$roaming/Kestrune/$version/p2pupdater/kestrune-morvel.exe"

# Silent install; wineserver -w waits for the installer and everything it started.
wine "$setup" /S
wineserver -w
bin="$WINEPREFIX/drive_c/Program Files/Morvel"
for file in morvel.exe aria2c.exe COPYING LICENSE.OpenSSL uninstall.exe; do
    [ -f "$bin/$file" ] || { echo "FAIL: the setup did not install $file"; exit 1; }
done
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Morvel下载器/Morvel下载器.lnk"
[ -f "$menu" ] || { echo "FAIL: no Start-menu entry"; exit 1; }
echo "== installed silently in $((SECONDS - start)) s"

port=${mirror_url##*:}
# The program finds the engine beside itself, as an installed copy does.
(cd "$bin" && env -u MORVEL_ARIA2C MORVEL_PACKAGE_LIST_URL="$mirror_url/qd_setup.exe.data" MORVEL_PLAN_SERVER="$mirror_url" \
    MORVEL_STATISTICS_HOST="127.0.0.1:$port" MORVEL_GIFT_PAGE_BASE="$mirror_url" \
    MORVEL_ALT_DOWNLOADS_URL="$mirror_url/download/" MORVEL_REPORT_ADDRESS=127.0.0.1 MORVEL_TRACE_STATUS=1 \
    WINEDLLOVERRIDES="mscoree,mshtml=" wine explorer /desktop=morvel,1280x800 morvel.exe) > >(sed -u 's/\r$//' >"$work/out") 2>"$work/err" &
program_pid=$!

fail() {
    echo "FAIL: $*"
    echo "-- program output:"
    sed 's/^/    /' "$work/out"
    exit 1
}

# The two windows of the program (skin and main dialog), each 860 x 494.
windows() { xwininfo -root -tree | awk '/"morvel.exe"/ && /860x494/ {print $1}'; }
for _ in $(seq 300); do [ "$(windows | wc -l)" -ge 2 ] && break; sleep 0.1; done
[ "$(windows | wc -l)" -ge 2 ] || fail "the skin window and the main dialog did not appear"
sleep 2 # the first paint

# Tells the skin window from the main dialog by what each shows: the skin's white page area, the dialog's gold
# start button at their places on the 860 x 494 picture.
skin=
dialog=
for window in $(windows); do
    xwd -id "$window" -silent >"$work/$window.xwd"
    if python3 "$shot_tool" "$work/$window.xwd" "$work/$window.png" \
        --check page 330 120 470 260 255 255 255 0 0.95 >/dev/null; then
        skin=$window
    elif python3 "$shot_tool" "$work/$window.xwd" "$work/$window.png" \
        --check start 717 406 102 34 200 130 40 70 0.3 >/dev/null; then
        dialog=$window
    fi
done
[ -n "$skin" ] || fail "no window shows the skin"
[ -n "$dialog" ] || fail "no window shows the start button"
cp "$work/$skin.png" "$shots/win32-skin.png"
cp "$work/$dialog.png" "$shots/win32-dialog-idle.png"

echo "== the skin window"
python3 "$shot_tool" "$work/$skin.xwd" "$work/skin.png" \
    --check "page area white" 330 120 470 260 255 255 255 0 0.95 \
    --check "outside corner transparent (black)" 0 0 12 12 0 0 0 0 0.9 \
    --check "dark band under the page" 330 450 300 30 20 25 40 30 0.8 || fail "skin"
echo "== the main dialog"
python3 "$shot_tool" "$work/$dialog.xwd" "$work/dialog.png" \
    --check "start button 开始下载 (gold)" 717 406 102 34 200 130 40 70 0.3 \
    --check "folder edit (white)" 345 412 300 22 255 255 255 10 0.6 \
    --check "browse button folder (yellow)" 672 412 20 16 240 190 80 60 0.2 \
    --check "close button (grey cross)" 815 61 16 16 160 160 170 90 0.1 \
    --check "progress bar hidden" 322 442 369 3 0 0 0 0 0.9 || fail "main dialog"

# Hover: the pointer over the start button brings its light picture, and leaving brings the normal one back.
brightness() {
    xwd -id "$dialog" -silent >"$work/probe.xwd"
    python3 "$shot_tool" "$work/probe.xwd" "$work/probe.png" --brightness 717 406 102 34
}
read -r x y < <(xwininfo -id "$dialog" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
normal=$(brightness)
xdotool mousemove $((x + 760)) $((y + 423))
sleep 0.5
hover=$(brightness)
cp "$work/probe.png" "$shots/win32-dialog-hover.png"
xdotool mousemove $((x + 100)) $((y + 300))
sleep 0.5
left=$(brightness)
echo "== start button brightness: normal $normal, hover $hover, after leaving $left"
((hover > normal + 20)) || fail "no hover picture on the start button"
((left < hover - 20)) || fail "the normal picture did not come back after leaving"

# The engine listens on its fixed port; another test on this machine may hold it for a moment.
for _ in $(seq 600); do (exec 3<>/dev/tcp/127.0.0.1/6800) 2>/dev/null || break; sleep 0.1; done

# Press start where the start button is on the screen.
xdotool mousemove $((x + 760)) $((y + 423)) click 1
echo "== pressed start at $((x + 760)),$((y + 423))"

# The speed line must appear and change (the mirror sends 4 MB/s, so the bytes done move every tick).
speeds=0
for _ in $(seq 600); do
    speeds=$(grep -c 'status: .*B/S .*剩余时间' "$work/out" || true)
    [ "$speeds" -ge 3 ] && break
    grep -q '^box: ' "$work/out" && fail "a message box instead of the download"
    sleep 0.1
done
[ "$speeds" -ge 3 ] || fail "the speed line did not move"
grep 'status: ' "$work/out" | tail -3 | sed 's/^/    /'
grep -q '^mode: 1$' "$work/out" || fail "the start button did not turn into the pause button"

xwd -id "$dialog" -silent >"$work/dialog-busy.xwd"
python3 "$shot_tool" "$work/dialog-busy.xwd" "$shots/win32-dialog-downloading.png" \
    --check "pause button 暂停下载 (blue)" 717 406 102 34 70 130 210 80 0.3 \
    --check "progress track shown (grey)" 330 430 350 6 90 90 90 80 0.5 \
    --check "folder edit hidden (no white)" 345 412 300 22 255 255 255 10 0.0 || fail "main dialog while downloading"
xwd -root -silent >"$work/screen.xwd"
python3 "$shot_tool" "$work/screen.xwd" "$shots/win32-screen-downloading.png"

# Close with the close button and answer the question with yes (its default button, Enter).
xdotool mousemove $((x + 823)) $((y + 69)) click 1
for _ in $(seq 100); do grep -q '^box: 取消确认|' "$work/out" && break; sleep 0.1; done
grep -q '^box: 取消确认|' "$work/out" || fail "no close question"
sleep 1
xdotool key Return
for _ in $(seq 200); do grep -q '^end: 0$' "$work/out" && break; sleep 0.1; done
grep -q '^end: 0$' "$work/out" || fail "the program did not end after yes"
wait "$program_pid" || true
program_pid=
wineserver -w

# Silent uninstall: the program, its engine, licences and menu entry go; the downloads stay.
wine "$bin/uninstall.exe" /S
wineserver -w
if [ -e "$bin/morvel.exe" ] || [ -e "$bin/aria2c.exe" ] || [ -e "$menu" ]; then
    fail "the uninstaller left the program"
fi
[ -n "$(ls -A "$WINEPREFIX/drive_c/morvel-downloads")" ] || fail "the uninstaller removed the downloads"
echo "== uninstalled silently; the downloads are kept"
echo "== the Win32 window test took $((SECONDS - start)) s; screenshots in $shots"
