#!/usr/bin/env bash
# The installed Win32 window under Wine on a virtual display, along the paths a user takes besides the straight
# download (scripts/test-windows-window.sh): a drag of the skin carries the main dialog; the close while idle ends
# at once; the minimise button takes both windows off their place; in a download under a limit from the settings,
# pause and resume with the pointer (the bar stands still while paused and moves again), a lower limit set in the
# network settings dialog while downloading (the speed follows), Alt+F4 answered with No (the download goes on),
# the limit switched off (the speed rises to the end), the installer-failure box when the installer is gone, and
# the close after completion without a question; the slow-download notice after real slow ticks under a limit of a
# few KB/s; and the fatal box when the mirror stops serving a file of the package. Installs the setup program
# silently first and uninstalls it at the end.
#
#   scripts/test-windows-window-paths.sh SETUP_EXE PACKAGE_FOLDER SCREENSHOT_FOLDER
#
# PACKAGE_FOLDER is the root the mirror serves (its manifest.txt and package/); this script moves one of its files
# aside for a moment and puts it back. Runs inside the Windows stage (scripts/test-windows.sh) after the window
# test, with its WINEPREFIX, Chinese locale and mirror.
set -euo pipefail
setup=$1
package=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-window-helpers.sh"
shot_tool=$here/../tests/windows/window/xwd_shot.py
mkdir -p "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/morvel-winpaths.XXXXXX")
xvfb_pid=
program_pid=
moved=
cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    if [ -n "$moved" ] && [ -f "$work/moved" ]; then mv "$work/moved" "$moved"; fi
    rm -rf "$work"
}
trap cleanup EXIT
start=$SECONDS

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -extension Composite -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -1 "$work/display")
export DISPLAY=:$display

version=$(sed -n 's/^project(morvel VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
roaming=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' ! -path '*/Public/*' | head -1)
settings=$roaming/Kestrune/$version/p2pupdater/kestrune-morvel.exe
program_log=$(dirname "$roaming")/Local/morvel/morvel.log
downloads=$WINEPREFIX/drive_c/morvel-paths
mkdir -p "$(dirname "$settings")" "$downloads"

wine "$setup" /S
wine_settle
bin="$WINEPREFIX/drive_c/Program Files/Morvel"
[ -f "$bin/morvel.exe" ] || { echo "FAIL: the setup did not install morvel.exe"; exit 1; }

out=
overrides=()

# A settings file for the next start: the download folder C:\morvel-paths\NAME (made), autorun off, and a
# download limit in KB/s when given.
use_settings() {
    local name=$1 limit=${2:-}
    mkdir -p "$downloads/$name"
    printf '[Setting]\r\nTargetDir = C:\\morvel-paths\\%s\r\nEnableAutoRun = 0\r\n' "$name" >"$settings"
    if [ -n "$limit" ]; then
        printf 'EnableDownloadSpeed = 1\r\nDownloadSpeed = %s\r\n' "$limit" >>"$settings"
    fi
}
log_lines() { if [ -f "$program_log" ]; then wc -l <"$program_log"; else echo 0; fi; }
log_since() { if [ -f "$program_log" ]; then tail -n +"$(($1 + 1))" "$program_log"; fi; }
# The speed lines of the trace so far, each as KB/s.
speeds() {
    grep 'status: .*B/S .*剩余时间' "$out" | sed -n 's/^status: \([0-9.]*\)\([KM]\)B\/S .*/\1 \2/p' |
        awk '{print $2 == "M" ? $1 * 1024 : $1}'
}
speed_count() { grep -c 'status: .*B/S .*剩余时间' "$out" || true; }
# Waits until the trace has N speed lines, at most SECONDS.
wait_speeds() {
    local n=$1 seconds=$2 boxes
    boxes=$(grep -c '^box: ' "$out" || true)
    for _ in $(seq $((seconds * 10))); do
        (($(speed_count) >= n)) && return 0
        (($(grep -c '^box: ' "$out" || true) == boxes)) ||
            fail "a message box during the download: $(grep '^box: ' "$out" | tail -1)"
        sleep 0.1
    done
    fail "fewer than $n speed lines"
}
# A fingerprint of the progress bar's pixels in the main dialog.
bar_print() {
    xwd -id "$dialog" -silent >"$work/bar.xwd"
    python3 -c "
import hashlib, sys
sys.path.insert(0, sys.argv[1])
import xwd_shot
width, height, rows = xwd_shot.read_xwd(sys.argv[2])
print(hashlib.sha256(repr([row[322:691] for row in rows[407:438]]).encode()).hexdigest())
" "$(dirname "$shot_tool")" "$work/bar.xwd"
}
# The settings menu's "下载设置" by the keyboard, then KEYS in the network settings dialog (its focus starts on
# OK) and Enter.
network_settings() {
    xdotool mousemove $((x + 753)) $((y + 69)) click 1
    sleep 0.5
    xdotool key Down Down Return
    local found=
    for _ in $(seq 50); do
        found=$(tree | awk '/"网络设置"/ {print $1}' | head -1)
        [ -n "$found" ] && break
        sleep 0.1
    done
    [ -n "$found" ] || fail "the settings menu did not open the network settings dialog"
    sleep 0.5
    xdotool key "$@"
    sleep 0.3
    xdotool key Return
    for _ in $(seq 50); do [ -z "$(tree | awk '/"网络设置"/')" ] && break; sleep 0.1; done
    [ -z "$(tree | awk '/"网络设置"/')" ] || fail "the network settings dialog did not close"
}
width() { xwininfo -id "$1" | awk '/^  Width:/ {print $2}'; }
# The window is off its place: unmapped, or shrunk to Wine's iconic bar.
gone() { ! xwininfo -id "$1" | grep -q 'Map State: IsViewable' || (($(width "$1") < 860)); }

# --- idle: drag, close, minimise ---------------------------------------------------------------------------------
echo "== idle window: drag, close, minimise"
use_settings idle
from=$(log_lines)
start_program idle morvel.exe
find_windows
read -r sx sy < <(corner "$skin")
# Pressed on the skin left of the page (the dialog's key colour lets the pointer through), moved, released.
xdotool mousemove $((x + 100)) $((y + 300)) mousedown 1
for step in 1 2 3 4; do
    xdotool mousemove $((x + 100 + step * 20)) $((y + 300 + step * 15))
    sleep 0.1
done
xdotool mouseup 1
sleep 0.5
read -r nx ny < <(corner "$skin")
read -r dx dy < <(corner "$dialog")
echo "== dragged: skin from $sx,$sy to $nx,$ny; main dialog at $dx,$dy"
[ "$nx $ny" = "$((sx + 80)) $((sy + 60))" ] || fail "the drag did not move the skin window by the pointer's way"
[ "$dx $dy" = "$nx $ny" ] || fail "the main dialog did not follow the skin window"
x=$dx
y=$dy

# Close while idle: no question, the end at once.
xdotool mousemove $((x + 823)) $((y + 69)) click 1
wait_trace '^end: 0$' 10 || fail "the close button did not end the idle program"
if grep -q '^box: ' "$out"; then fail "a box at the close while idle: $(grep '^box: ' "$out")"; fi
log_since "$from" | grep -q 'close: no download running' || fail "the log does not say the idle close"
wait_end
echo "== closed while idle without a question"

# Minimise by the keyboard (the folder box, then Tab past browse, start and settings): both windows leave their
# place (hidden, or Wine's small iconic bars at the bottom of the desktop). (The restore is the in-process
# test's: this desktop has no taskbar to click.)
use_settings idle
start_program minimise morvel.exe
find_windows
xdotool mousemove $((x + 500)) $((y + 423)) click 1
sleep 0.3
xdotool key Tab Tab Tab Tab space
for _ in $(seq 50); do
    if gone "$skin" && gone "$dialog"; then break; fi
    sleep 0.1
done
gone "$skin" && gone "$dialog" ||
    fail "the minimise button left a window on the screen: $(tree | grep morvel.exe)"
echo "== minimised: both windows off their place"
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=
wineserver -k || true
wineserver -w || true

# --- a download under a limit --------------------------------------------------------------------------------
echo "== download: pause and resume, a limit changed while downloading, Alt+F4 answered No, completion"
use_settings dl 1000
from=$(log_lines)
start_program download morvel.exe
find_windows
xdotool mousemove $((x + 760)) $((y + 423)) click 1
wait_trace '^mode: 1$' 30 || fail "the start button did not start the download"
wait_speeds 4 60

# Pause with the pointer: the start picture comes back and the bar stands still; resume: it moves again.
xdotool mousemove $((x + 760)) $((y + 423)) click 1
wait_trace '^mode: 2$' 10 || fail "the click on the pause button did not pause"
xdotool mousemove $((x + 100)) $((y + 300))
sleep 1
paused=$(bar_print)
xwd -id "$dialog" -silent >"$work/paused.xwd"
python3 "$shot_tool" "$work/paused.xwd" "$shots/win32-dialog-paused.png" \
    --check "start button 开始下载 (gold) while paused" 717 406 102 34 200 130 40 70 0.3 || fail "paused dialog"
lines=$(speed_count)
sleep 2
[ "$(bar_print)" = "$paused" ] || fail "the bar moved while paused"
(($(speed_count) == lines)) || fail "the speed line went on while paused"
xdotool mousemove $((x + 760)) $((y + 423)) click 1
for _ in $(seq 100); do [ "$(grep -c '^mode: 1$' "$out")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c '^mode: 1$' "$out")" -ge 2 ] || fail "the click on the start button did not resume"
xdotool mousemove $((x + 100)) $((y + 300))
wait_speeds $((lines + 4)) 30
[ "$(bar_print)" != "$paused" ] || fail "the bar did not move after the resume"
echo "== paused and resumed with the pointer; the bar stood still and moved on"

# A lower limit while downloading: from 1000 to 150 KB/s; the speed line follows (its mean spans some seconds).
before=$(speeds | tail -3 | awk '$1 > 400 {n++} END {print n + 0}')
[ "$before" = 3 ] || { speeds | tail -5; fail "the download did not run near its limit of 1000 KB/s"; }
# The engine holds back until its own average has come down to the new limit, which takes it some seconds.
network_settings Tab Tab Tab Tab 1 5 0
followed=0
for _ in $(seq 900); do
    if (($(speeds | tail -4 | awk '$1 <= 300 {n++} END {print n + 0}') == 4)); then
        followed=1
        break
    fi
    sleep 0.1
done
((followed)) || { speeds | tail -8; fail "the speed did not follow the limit of 150 KB/s set while downloading"; }
echo "== the limit set while downloading holds: $(speeds | tail -1) KB/s"

# Alt+F4 on the main dialog: the close question; No keeps the download running.
xdotool key alt+F4
wait_trace '^box: 取消确认\|' 10 || fail "Alt+F4 brought no close question"
box=
for _ in $(seq 50); do box=$(box_window); [ -n "$box" ] && break; sleep 0.1; done
[ -n "$box" ] || fail "no close question on the screen"
xdotool windowfocus "$box" 2>/dev/null || true
sleep 0.3
# Yes is the default; Tab goes to No.
xdotool key Tab Return
for _ in $(seq 30); do [ -z "$(box_window)" ] && break; sleep 0.1; done
[ -z "$(box_window)" ] || fail "the close question did not go away"
lines=$(speed_count)
wait_speeds $((lines + 3)) 30
if grep -q '^end: ' "$out"; then fail "the program ended after No"; fi
log_since "$from" | grep -q 'close cancelled: the user keeps the download running' ||
    fail "the log does not say the close was cancelled"
echo "== Alt+F4 answered No: the download goes on"

# The limit switched off: the rest comes at the mirror's pace, megabytes a tick where 150 KB/s gave a tenth of one
# (the engine's own speed figure lags behind), and the download completes.
lines=$(speed_count)
network_settings Tab Tab Tab space
wait_trace '^box: 提示\|下载完成，请开始安装。$' 120 || fail "the download did not complete"
jump=$(grep 'status: .*B/S .*剩余时间' "$out" | tail -n +"$lines" | sed -n 's/^status: [^ ]* \([0-9]*\)MB\/.*/\1/p' |
    awk 'NR > 1 && $1 - last > jump {jump = $1 - last} {last = $1} END {print jump + 0}')
((jump >= 2)) || { grep 'status: ' "$out" | tail -8; fail "the download did not speed up once the limit was off"; }
answer_box
grep -q '^mode: 3$' "$out" || fail "no install button at the end"

# The installer gone from the folder: the installer-failure box, and the program stays.
installer=$(basename "$(tail -1 "$package/manifest.txt" | awk '{print $2}')")
[ -f "$downloads/dl/$installer" ] || fail "the installer $installer is not in the download folder"
mv "$downloads/dl/$installer" "$work/$installer"
window=$(windows | head -1)
read -r x y < <(corner "$window")
for _ in 1 2 3; do
    xdotool mousemove $((x + 760)) $((y + 423)) click 1
    wait_trace '^box: 提示\|启动安装程序失败！' 5 && break
done
grep -q '^box: 提示|启动安装程序失败！' "$out" || fail "no installer-failure box"
grep -qF "请手动双击下载目录下的$installer" "$out" || fail "the box does not name the installer"
answer_box
if grep -q '^end: ' "$out"; then fail "the program ended after the installer failure"; fi
echo "== the installer gone: the installer-failure box, the program stays"

# The close after completion: no question.
window=$(windows | head -1)
read -r x y < <(corner "$window")
for _ in 1 2 3; do
    xdotool mousemove $((x + 823)) $((y + 69)) click 1
    wait_trace '^end: 0$' 5 && break
done
wait_end
[ "$(grep -c '^box: ' "$out")" = 3 ] || fail "a question at the close after completion: $(grep '^box: ' "$out")"
log_since "$from" | grep -q 'close: download complete, installer not started' || fail "the log does not say the close"
echo "== closed after completion without a question"

# --- slow ticks ----------------------------------------------------------------------------------------------
# A limit of 5 KB/s, under the slow threshold: after its count of slow ticks the notice comes up by itself.
echo "== slow download: the notice after real slow ticks (about three minutes)"
use_settings slow 5
from=$(log_lines)
start_program slow morvel.exe
find_windows
xdotool mousemove $((x + 760)) $((y + 423)) click 1
wait_trace '^mode: 1$' 30 || fail "the slow download did not start"
wait_trace '^box: 下载速度提示\|' 400 || { speeds | tail -5; fail "no slow-download notice"; }
log_since "$from" | grep -q 'slow download: prompt shown' || fail "the log does not say the notice"
prompt=
for _ in $(seq 50); do prompt=$(box_window); [ -n "$prompt" ] && break; sleep 0.1; done
[ -n "$prompt" ] || fail "the slow-download notice is not on the screen"
xwd -id "$prompt" -silent >"$work/prompt.xwd"
python3 "$shot_tool" "$work/prompt.xwd" "$shots/win32-slow-notice.png"
over=$(speeds | awk '$1 >= 10 {n++} END {print n + 0}')
echo "== the notice came after $(speed_count) speed lines ($over of them at 10 KB/s or more)"
xdotool windowfocus "$prompt" 2>/dev/null || true
sleep 0.3
xdotool key Escape
for _ in $(seq 30); do [ -z "$(box_window)" ] && break; sleep 0.1; done
[ -z "$(box_window)" ] || fail "the slow-download notice did not close on Escape"
window=$(windows | head -1)
read -r x y < <(corner "$window")
xdotool mousemove $((x + 823)) $((y + 69)) click 1
wait_trace '^box: 取消确认\|' 10 || fail "no close question in the slow download"
answer_box
wait_end

# --- the mirror stops serving a file -----------------------------------------------------------------------------
echo "== fatal: a file of the package is no longer served"
name=$(sed -n 2p "$package/manifest.txt" | awk '{print $2}')
moved=$package/package/$name
mv "$moved" "$work/moved"
use_settings fatal
start_program fatal morvel.exe
find_windows
xdotool mousemove $((x + 760)) $((y + 423)) click 1
wait_trace '^box: 提示\|下载时发生错误' 120 || fail "no fatal box when the mirror stopped serving $name"
answer_box
wait_end
mv "$work/moved" "$moved"
moved=
echo "== the fatal box, then the end"

wine "$bin/uninstall.exe" /S
wine_settle
[ ! -e "$bin/morvel.exe" ] || fail "the uninstaller left the program"
out=
echo "== the Win32 window paths took $((SECONDS - start)) s; screenshots in $shots"
