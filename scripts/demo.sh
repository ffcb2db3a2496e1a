#!/usr/bin/env bash
# The demo: installs what is missing, builds the program, generates a package on a local mirror and downloads
# it in the window. With a display you press start yourself and close the window when you like. Without one
# the window runs on a virtual display (Xvfb): the script presses start itself, answers the completion box,
# saves screenshots (build/demo/screenshots) and ends the program. Either way it ends by printing what was
# downloaded; when something fails it prints the last lines of the program's diagnostic log (kept in the demo folder
# like its settings). Options: --size BYTES (default 96M), --files N (default 8), --rate BYTES/s (default 8M).
# With --windows first, the same download runs in the Win32 window under Wine (scripts/demo-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

size=96M
files=8
rate=8M
headless=0
args=("$@")
# The same download in the Win32 window, under Wine.
if [ "${1:-}" = "--windows" ]; then
    shift
    scripts/install-deps.sh
    exec scripts/demo-windows.sh "$@"
fi
while (($#)); do
    case "$1" in
    --size) size=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --headless) headless=1; shift ;;
    *) echo "usage: scripts/demo.sh [--windows] [--size BYTES] [--files N] [--rate BYTES]" >&2; exit 2 ;;
    esac
done

# MORVEL_BUILD_DIR: an existing build folder to use instead of build/demo.
build=${MORVEL_BUILD_DIR:-$root/build/demo}
build=$(realpath -m "$build")
if ((headless == 0)); then
    scripts/install-deps.sh
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    jobs=$(nproc)
    ((jobs > 2)) || jobs=2
    cmake --build "$build" --target morvel morvel-mirror morvel-screenshot -j "$jobs"
    if [ -z "${DISPLAY:-}" ]; then
        echo "== no display: running the window on a virtual display"
        MORVEL_BUILD_DIR=$build exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --headless "${args[@]}"
    fi
fi

program=$build/ui/qt/app/morvel
mirror=$build/tools/mirror/morvel-mirror
snap=$build/tests/ui/qt/window/morvel-screenshot
shots=$build/screenshots
work=$(mktemp -d "${TMPDIR:-/tmp}/morvel-demo.XXXXXX")
mkdir -p "$work/config" "$work/run" "$work/tmp" "$work/downloads" "$shots"
chmod 700 "$work/run"
mirror_pid=
program_pid=
cleanup() {
    local status=$?
    if [ "$status" != 0 ] && [ -s "$work/state/morvel/morvel.log" ]; then
        echo "== the diagnostic log's last lines:"
        tail -n 40 "$work/state/morvel/morvel.log" | sed 's/^/    /'
    fi
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    if [ -n "$mirror_pid" ]; then
        kill "$mirror_pid" 2>/dev/null || true
        wait "$mirror_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== generating a package of $size in $files files"
"$mirror" generate --root "$work/mirror" --size "$size" --files "$files" >/dev/null
# The package is signed with a key pair made for this run alone; the program gets the public half.
mkdir -m 700 "$work/keys"
"$mirror" keygen --secret-key "$work/keys/package.key" --public-key "$work/keys/package.pub" >/dev/null
"$mirror" serve --root "$work/mirror" --port 0 --port-file "$work/mirror.port" --log "$work/requests.log" \
    --rate "$rate" --key "$work/keys/package.key" >"$work/mirror.out" 2>&1 &
mirror_pid=$!
for _ in $(seq 300); do
    [ -s "$work/mirror.port" ] && break
    kill -0 "$mirror_pid" 2>/dev/null || { cat "$work/mirror.out"; exit 1; }
    sleep 0.1
done
port=$(head -n1 "$work/mirror.port")
base=http://127.0.0.1:$port
echo "== mirror serving on $base"

# The program's own world: settings, markers, the unpacked engine and the diagnostic log stay in the demo folder.
# The download folder is stored as if chosen in an earlier run.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp XDG_STATE_HOME=$work/state
# The settings path's version folder is the project's version, as the build recorded it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
settings_dir=$XDG_CONFIG_HOME/Kestrune/$version/p2pupdater
mkdir -p "$settings_dir"
printf '[Setting]\r\nTargetDir=%s\r\n' "$work/downloads" >"$settings_dir/kestrune-morvel.exe"
export MORVEL_PACKAGE_LIST_URL=$base/qd_setup.exe.data MORVEL_PLAN_SERVER=$base \
    MORVEL_STATISTICS_HOST=127.0.0.1:$port MORVEL_GIFT_PAGE_BASE=$base MORVEL_ALT_DOWNLOADS_URL=$base/download/ \
    MORVEL_REPORT_ADDRESS=127.0.0.1 MORVEL_TRACE_STATUS=1 MORVEL_PACKAGE_PUBLIC_KEY=$(cat "$work/keys/package.pub")
# Chromium inside the web page refuses to run as root with its sandbox; only the demo turns it off, for root.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}
fi

report() {
    echo "== downloaded (into a scratch folder that the demo removes when it ends):"
    (cd "$work/downloads" && find . -type f -printf '%10s  %P\n' | sort -k2)
    local expected=0 got=0 size name
    # The engine stores each file under the last part of its address.
    while read -r size name; do
        expected=$((expected + 1))
        name=${name##*/}
        if [ -f "$work/downloads/$name" ] && [ "$(stat -c %s "$work/downloads/$name")" = "$size" ]; then
            got=$((got + 1))
        fi
    done <"$work/mirror/manifest.txt"
    echo "== $got of $expected package files complete"
    [ "$got" -eq "$expected" ]
}

if ((headless == 0)); then
    echo "== starting the window: press the start button (开始下载)"
    "$program" | tee "$work/program.out"
    report
    exit
fi

"$program" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!

# The main window: the program's visible 860 x 494 window.
window=
for _ in $(seq 900); do
    for id in $(xdotool search --all --onlyvisible --pid "$program_pid" --name '.*' 2>/dev/null || true); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if [ "$WIDTH" = 860 ] && [ "$HEIGHT" = 494 ]; then
            window=$id wx=$X wy=$Y
        fi
    done
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || { cat "$work/program.err"; exit 1; }
    sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
wait_for() { # pattern, seconds
    for _ in $(seq $(($2 * 10))); do
        grep -qF -- "$1" "$work/program.out" && return 0
        kill -0 "$program_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
sleep 4 # let the page draw
"$snap" "$shots/1_start.png"
echo "== pressing start"
xdotool mousemove --sync $((wx + 717 + 57)) $((wy + 406 + 20)) click 1
wait_for "mode: 1" 30 || { echo "the download did not start" >&2; cat "$work/program.out"; exit 1; }
for _ in $(seq 600); do
    grep -q '^status: .* [1-9][0-9]*MB/.*剩余时间' "$work/program.out" && break
    grep -qF "下载完成" "$work/program.out" && break
    sleep 0.1
done
sleep 1
"$snap" "$shots/2_mid_download.png"
tail -n1 "$work/program.out"
wait_for "box: 提示|下载完成，请开始安装。" 1800 || { echo "the download did not complete" >&2; cat "$work/program.out"; exit 1; }
sleep 1
"$snap" "$shots/3_completion_box.png"
for id in $(xdotool search --all --onlyvisible --pid "$program_pid" --name '.*' 2>/dev/null || true); do
    [ "$id" = "$window" ] && continue
    xdotool windowfocus --sync "$id" key Return
done
sleep 1
"$snap" "$shots/4_ready_to_install.png"
echo "== closing the window"
xdotool mousemove --sync $((wx + 815 + 8)) $((wy + 61 + 8)) click 1
for _ in $(seq 300); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
program_pid=
echo "== the program printed:"
sed 's/^/    /' "$work/program.out"
echo "== screenshots in $shots"
report
