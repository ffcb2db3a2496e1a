#!/usr/bin/env bash
# The setup program and the Win32 window under Wine on a virtual display: installs morvel-setup-<version>.exe
# (made by a release build with the local mirror's address and its public key compiled in) silently, starts the
# installed morvel.exe with overrides in its environment that it must ignore, checks the skin and the controls by
# pixels, sets a download limit through the settings menu and the network settings dialog, goes to the start
# button with Tab and presses it with Space, waits for the speed line to move and stay under the limit, pauses
# and resumes with Space alone, takes pictures mid-download, closes the window and answers the close question with yes, checks the saved settings and
# the Run value, starts the program again the way that value does ("autorun"), sees it resume to the end with
# every file byte-identical and the signed package list verified, presses the install button and sees the
# installer started from the download folder, then uninstalls silently and checks that the program is gone and the
# downloads are kept.
#
#   scripts/test-windows-window.sh SETUP_EXE PACKAGE_FOLDER SCREENSHOT_FOLDER
#
# PACKAGE_FOLDER is the root of the mirror the setup program's build points at (its manifest.txt and package/);
# its installer must be the probe program that leaves installer-started.txt in its working folder.
#
# Runs inside the Windows stage (scripts/test-windows.sh), which provides WINEPREFIX, the Chinese locale and the
# mirror. Wine runs the program in a virtual desktop, where it hands the pointer to the window on top in
# Windows' order (the main dialog over the skin). Each of the two windows is read by itself (xwd -id): Wine on
# Xvfb does not redraw the keyed main dialog over the layered skin on the screen.
set -euo pipefail
setup=$1
package=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-window-helpers.sh"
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

# The download folder and autorun on, in the settings file where the program reads them (ASCII, so the same in
# any code page).
version=$(sed -n 's/^project(morvel VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
roaming=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' ! -path '*/Public/*' | head -1)
settings=$roaming/Kestrune/$version/p2pupdater/kestrune-morvel.exe
program_log=$(dirname "$roaming")/Local/morvel/morvel.log
downloads=$WINEPREFIX/drive_c/morvel-downloads
mkdir -p "$(dirname "$settings")" "$downloads"
printf '[Setting]\r\nTargetDir = C:\\morvel-downloads\r\nEnableAutoRun = 1\r\n' >"$settings"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# Where earlier releases kept the value; the setup and the uninstaller remove it.
machine_run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg add "$machine_run_key" /v 'Morvel下载器' /d '"C:\Morvel\morvel.exe" autorun' /f >/dev/null

# Silent install; wineserver -w waits for the installer and everything it started.
wine "$setup" /S
wine_settle
wine reg query "$machine_run_key" /v 'Morvel下载器' >/dev/null 2>&1 && { echo "FAIL: the machine Run value stayed"; exit 1; }
bin="$WINEPREFIX/drive_c/Program Files/Morvel"
for file in morvel.exe aria2c.exe COPYING LICENSE.OpenSSL uninstall.exe; do
    [ -f "$bin/$file" ] || { echo "FAIL: the setup did not install $file"; exit 1; }
done
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Morvel下载器/Morvel下载器.lnk"
[ -f "$menu" ] || { echo "FAIL: no Start-menu entry"; exit 1; }
echo "== installed silently in $((SECONDS - start)) s"

out=
# What the first start finds in its environment: another list address, another key and another engine, as a
# test or a stranger could set them. The installed program is a release build and must take none of them.
overrides=(MORVEL_PACKAGE_LIST_URL=http://127.0.0.1:9/qd_setup.exe.data
    "MORVEL_PACKAGE_PUBLIC_KEY=$(printf '0%.0s' {1..64})" 'MORVEL_ARIA2C=C:\nowhere\aria2c.exe')
# The diagnostic log's lines of this test (the prefix may have earlier ones).
log_from=0
[ -f "$program_log" ] && log_from=$(wc -l <"$program_log")

start_program first morvel.exe
overrides=()
find_windows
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
# The main dialog's mean brightness over a rectangle X Y W H (its picture stays in $work/probe.png).
brightness() {
    xwd -id "$dialog" -silent >"$work/probe.xwd"
    python3 "$shot_tool" "$work/probe.xwd" "$work/probe.png" --brightness "$@"
}
normal=$(brightness 717 406 102 34)
xdotool mousemove $((x + 760)) $((y + 423))
sleep 0.5
hover=$(brightness 717 406 102 34)
cp "$work/probe.png" "$shots/win32-dialog-hover.png"
xdotool mousemove $((x + 100)) $((y + 300))
sleep 0.5
left=$(brightness 717 406 102 34)
echo "== start button brightness: normal $normal, hover $hover, after leaving $left"
((hover > normal + 20)) || fail "no hover picture on the start button"
((left < hover - 20)) || fail "the normal picture did not come back after leaving"

# The settings menu's "下载设置" (its second command, by the keyboard): the network settings dialog opens with
# the focus on OK; tick the download limit, type 1000 (KB/s) into its box and confirm with Enter. The engine gets
# the limit when the download starts.
# The gear is the opaque part of the button; around it the key colour lets the click through to the skin.
xdotool mousemove $((x + 753)) $((y + 69)) click 1
sleep 0.5
xdotool key Down Down Return
settings_dialog=
for _ in $(seq 50); do
    settings_dialog=$(xwininfo -root -tree | awk '/"网络设置"/ {print $1}' | head -1)
    [ -n "$settings_dialog" ] && break
    sleep 0.1
done
[ -n "$settings_dialog" ] ||
    fail "the settings menu did not open the network settings dialog; windows: $(xwininfo -root -tree | grep morvel.exe)"
sleep 0.5
xdotool key Tab Tab Tab space Tab
xdotool type 1000
sleep 0.3
xwd -id "$settings_dialog" -silent >"$work/network-typed.xwd"
python3 "$shot_tool" "$work/network-typed.xwd" "$shots/win32-network-settings.png"
xdotool key Return
for _ in $(seq 50); do [ -z "$(xwininfo -root -tree | awk '/"网络设置"/')" ] && break; sleep 0.1; done
[ -z "$(xwininfo -root -tree | awk '/"网络设置"/')" ] || fail "the network settings dialog did not close on Enter"
echo "== download limit 1000 KB/s set in the network settings dialog"

# Start from the keyboard: a click into the folder box, then Tab to browse and to start (the focus ring shows on
# the start button once the keyboard is used), then Space. The pointer presses the install button further on.
xdotool mousemove $((x + 500)) $((y + 423)) click 1
sleep 0.3
unfocused=$(brightness 727 407 80 1)
xdotool key Tab Tab
sleep 0.5
focused=$(brightness 727 407 80 1)
cp "$work/probe.png" "$shots/win32-dialog-focus-start.png"
echo "== the start button's top edge: $unfocused without the focus, $focused with it"
((focused != unfocused)) || fail "no focus ring on the start button after Tab"
xdotool key space
echo "== pressed start with the keyboard"

# The speed line must appear and change (the mirror sends 4 MB/s, so the bytes done move every tick).
speeds=0
for _ in $(seq 600); do
    speeds=$(grep -c 'status: .*B/S .*剩余时间' "$out" || true)
    [ "$speeds" -ge 3 ] && break
    grep -q '^box: ' "$out" && fail "a message box instead of the download (an override taken?)"
    sleep 0.1
done
[ "$speeds" -ge 3 ] || fail "the speed line did not move"
grep 'status: ' "$out" | tail -3 | sed 's/^/    /'
# Under the limit of 1000 KB/s (1 MB/s): the engine's first seconds may run over it, then the speed settles
# around it (seen: 1.0 to 1.3 MB/s). Lines 9 to 14 must all be at most 2 MB/s, where without the limit they show
# the mirror's 4 MB/s.
for _ in $(seq 200); do [ "$(grep -c 'status: .*B/S .*剩余时间' "$out")" -ge 14 ] && break; sleep 0.1; done
fast=$(grep 'status: .*B/S .*剩余时间' "$out" | sed -n '9,14p' |
    sed -n 's/^status: \([0-9.]*\)\([KM]\)B\/S .*/\1 \2/p' |
    awk '{kb = $2 == "M" ? $1 * 1024 : $1} kb > 2048 {n++} END {print NR == 6 ? n + 0 : "missing"}')
[ "$fast" = 0 ] || { grep 'status: ' "$out" | sed 's/^/    /'; fail "the download limit did not hold"; }
echo "== the speed stays under the limit"
# The engine runs in place from the install folder: the launch folders under %TEMP% hold the configuration alone.
launched=$(find "$WINEPREFIX/drive_c/users" -path '*/morvel-engine-*' -type f -printf '%f\n' | sort -u)
[ "$launched" = morvel.conf ] || fail "the launch folder holds: $launched"
grep -q '^mode: 1$' "$out" || fail "the start button did not turn into the pause button"

# Pause and resume from the keyboard alone: the start button keeps the focus across both, so Space again acts.
xdotool key space
wait_trace '^mode: 2$' 10 || fail "Space on the focused pause button did not pause"
sleep 0.5
xdotool key space
for _ in $(seq 100); do [ "$(grep -c '^mode: 1$' "$out")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c '^mode: 1$' "$out")" -ge 2 ] || fail "Space after the pause did not resume: the focus left the button"
echo "== paused and resumed with Space"

xwd -id "$dialog" -silent >"$work/dialog-busy.xwd"
python3 "$shot_tool" "$work/dialog-busy.xwd" "$shots/win32-dialog-downloading.png" \
    --check "pause button 暂停下载 (blue)" 717 406 102 34 70 130 210 80 0.3 \
    --check "progress track shown (grey)" 330 430 350 6 90 90 90 80 0.5 \
    --check "folder edit hidden (no white)" 345 412 300 22 255 255 255 10 0.0 || fail "main dialog while downloading"
# What a user sees: the dialog over the skin. The skin's picture never changes, and Wine does not repaint a layered
# window's parts that other windows (the menu, the settings dialog) covered, so its first dump is the one to use.
skin_dump=$work/$skin.xwd
read -r dx dy < <(offset "$dialog")
python3 "$shot_tool" "$skin_dump" "$shots/win32-downloading.png" --overlay "$work/dialog-busy.xwd" "$dx" "$dy" \
    --check "pause button over the skin" 717 406 102 34 70 130 210 80 0.3 \
    --check "page area white" 330 120 470 260 255 255 255 0 0.9 || fail "the dialog over the skin"

# Close with the close button: the close question, over the window in the picture.
xdotool mousemove $((x + 823)) $((y + 69)) click 1
wait_trace '^box: 取消确认\|' 10 || fail "no close question"
sleep 1
box=$(box_window)
if [ -n "$box" ]; then
    xwd -id "$box" -silent >"$work/box.xwd"
    xwd -id "$dialog" -silent >"$work/dialog-box.xwd"
    read -r bx by < <(offset "$box")
    python3 "$shot_tool" "$skin_dump" "$shots/win32-close-question.png" \
        --overlay "$work/dialog-box.xwd" "$dx" "$dy" --overlay-whole "$work/box.xwd" "$bx" "$by" >/dev/null
else
    echo "   (the close question's window was not found for its picture)"
fi
# Yes is its default button (Enter).
answer_box
wait_end
echo "== closed with yes in the middle of the download"
# It fetched the list from its compiled-in address and verified it with its compiled-in key, whatever the
# environment said.
tail -n +"$((log_from + 1))" "$program_log" >"$work/log"
grep -q 'package list signature verified' "$work/log" && ! grep -q 'unsigned package' "$work/log" ||
    { sed 's/^/    /' "$work/log"; fail "the installed program did not verify the signed package list"; }
echo "== the installed program ignored the overrides and verified the signed package with its own key"

# The close saved the pause, the folder and the limit, and registered the installed program's autorun start.
for line in 'PauseDownLoad = 1' 'TargetDir = C:\\morvel-downloads' 'EnableDownloadSpeed = 1' 'DownloadSpeed = 1000'; do
    grep -aq "^$line"$'\r'"\$" "$settings" || { cat -A "$settings"; fail "the settings file after the close: no $line"; }
done
value=$(wine reg query "$run_key" /v 'Morvel下载器' 2>/dev/null | sed 's/\r$//')
expected='"C:\Program Files\Morvel\morvel.exe" autorun'
grep -qF "REG_SZ    $expected" <<<"$value" || fail "Run value: $value"
echo "== settings file and Run value: $expected"

# Start as the Run value does: the download resumes at once and runs to the end.
start_program second morvel.exe autorun
wait_trace '^mode: 1$' 60 || fail "the autorun start did not resume the download"
# The rest of the package under the saved limit of 1 MB/s (the demo's package is larger than the test's).
wait_trace '^box: 提示\|下载完成，请开始安装。$' 900 || fail "the download did not complete"
answer_box # the completion box's OK
grep -q '^mode: 3$' "$out" || fail "no install button at the end"
while read -r size name; do
    cmp -s "$package/package/$name" "$downloads/$(basename "$name")" || fail "differs from the mirror: $name"
done <"$package/manifest.txt"
echo "== resumed by the autorun start; every file is byte-identical"

# The install button starts the installer in the download folder and the program ends. (Both windows are at the
# same place; after a message box X may stack them either way, so their pictures are not read here.)
window=$(windows | head -1)
[ -n "$window" ] || fail "the window went away"
read -r x y < <(corner "$window")
# The first click after the box may only give the window back its activation.
for _ in 1 2 3; do
    xdotool mousemove $((x + 760)) $((y + 423)) click 1
    wait_trace '^end: 0$' 5 && break
done
wait_end
marker=$downloads/installer-started.txt
for _ in $(seq 100); do [ -s "$marker" ] && break; sleep 0.1; done
[ -s "$marker" ] || fail "the installer was not started"
grep -qF 'C:\morvel-downloads\morvel_setup.exe' "$marker" || fail "another installer started: $(cat "$marker")"
wine reg query "$run_key" /v 'Morvel下载器' >/dev/null 2>&1 && fail "the Run value outlived the installer start"
# (The mirror's installer is signed by the publisher the release build names, so the publisher check let it run.)
echo "== the installer started from the download folder; the Run value is gone"
out=

# Silent uninstall: the program, its engine, licences, menu entry, both Run values and the page's document mode go;
# the downloads stay.
wine reg add "$run_key" /v 'Morvel下载器' /d "\"C:\\Program Files\\Morvel\\morvel.exe\" autorun" /f >/dev/null
wine reg add "$machine_run_key" /v 'Morvel下载器' /d '"C:\Morvel\morvel.exe" autorun' /f >/dev/null
emulation_key='HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION'
wine reg add "$emulation_key" /v morvel.exe /t REG_DWORD /d 11001 /f >/dev/null
wine "$bin/uninstall.exe" /S
wine_settle
if [ -e "$bin/morvel.exe" ] || [ -e "$bin/aria2c.exe" ] || [ -e "$menu" ]; then
    fail "the uninstaller left the program"
fi
for key in "$run_key" "$machine_run_key"; do
    wine reg query "$key" /v 'Morvel下载器' >/dev/null 2>&1 && fail "the uninstaller left the Run value in $key"
done
wine reg query "$emulation_key" /v morvel.exe >/dev/null 2>&1 && fail "the uninstaller left the page's document mode"
[ -n "$(ls -A "$downloads")" ] || fail "the uninstaller removed the downloads"
echo "== uninstalled silently; the downloads are kept"
echo "== the Win32 window test took $((SECONDS - start)) s; screenshots in $shots"
