#!/usr/bin/env bash
# The .deb as a maker makes it, and what the packaged program takes from its environment.
#
#   package_test.sh needs-key SOURCE_DIR WORK
#       A packaging configure without a package key stops with the reason.
#   package_test.sh package SOURCE_DIR WORK MIRROR VERSION_FOLDER
#       Serves a package signed with a key made for this run on a local mirror, builds the program in a packaging
#       build (Release, no tests, only the program) with that key and the mirror's endpoints compiled in, makes
#       the .deb (package_check.cmake checks its Depends) and runs the program extracted from it on the display:
#       every MORVEL_* variable of the development builds points at a second mirror with a package signed by
#       another key, and the engine variable at a program of its own. The packaged program must download and
#       verify the first mirror's package with its compiled key, send its plan, report and statistics requests
#       there, and start its installer; the second mirror and the other engine must see nothing of it.
#
# The scratch build stays in WORK/build, so a later run rebuilds only what the new key and port change. Needs
# DISPLAY and xdotool (exit 77, a skip, without them), the engine (aria2c) and dpkg-deb.
set -euo pipefail

mode=$1
source_dir=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "package test: $*" >&2
    exit 1
}

if [[ $mode == needs-key ]]; then
    scratch=$work/needs-key
    rm -rf "$scratch"
    if output=$(cmake -S "$source_dir" -B "$scratch" -G Ninja -DMORVEL_PACKAGING=ON 2>&1); then
        fail "a packaging build configured without a package key"
    fi
    grep -q "MORVEL_PACKAGING needs MORVEL_PACKAGE_PUBLIC_KEY" <<<"$output" ||
        fail "the packaging configure failed without naming the missing key:"$'\n'"$output"
    rm -rf "$scratch"
    exit 0
fi

[[ $mode == package ]] || fail "unknown mode $mode"
mirror=$4
version_folder=$5
if [[ -z ${DISPLAY:-} ]] || ! command -v xdotool >/dev/null; then
    echo "package test: needs an X display (run under xvfb-run) and xdotool"
    exit 77
fi

run=$work/run
rm -rf "$run"
mkdir -p "$run"/{bin,config,state,tmp,downloads}
mkdir -m 0700 "$run/runtime"
jobs=$(nproc)
((jobs > 4)) && jobs=4

pids=()
program_pid=
keys=
cleanup() {
    local pid across down
    [[ -z $keys ]] || rm -rf "$keys"
    # The pointer back in the middle of the screen, where a fresh display has it for the next window test.
    if [[ -n ${DISPLAY:-} ]] && read -r across down < <(xdotool getdisplaygeometry 2>/dev/null); then
        xdotool mousemove $((across / 2)) $((down / 2)) 2>/dev/null || true
    fi
    for pid in $program_pid "${pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
}
trap cleanup EXIT

# The request lines without their queries (the plan failure report carries the machine identity).
paths_of() {
    [[ -f $1 ]] && sed 's/?.*//' "$1"
    return 0
}

# What a failed run saw: the program's traced lines, the end of its diagnostic log and of its standard error, the
# mirrors' requests.
fail_run() {
    echo "package test: $*" >&2
    echo "--- the program's traced lines:" >&2
    cat "$run/trace.out" >&2 2>/dev/null || true
    echo "--- the diagnostic log's last lines:" >&2
    tail -n 40 "$run/state/morvel/morvel.log" >&2 2>/dev/null || true
    echo "--- its standard error's last lines:" >&2
    tail -n 20 "$run/program.err" >&2 2>/dev/null || true
    echo "--- requests at the compiled-in mirror:" >&2
    paths_of "$run/a/requests.log" >&2
    echo "--- requests at the other mirror:" >&2
    paths_of "$run/b/requests.log" >&2
    exit 1
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false when the time is up.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

# The program has ended (a child not yet waited for stays in /proc as a zombie).
ended() {
    [[ ! -e /proc/$program_pid ]] || grep -q '^State:[[:space:]]*Z' "/proc/$program_pid/status" 2>/dev/null
}

traced() {
    grep -qxF "$1" "$run/trace.out"
}

line_or_end() {
    traced "$1" || ended
}

# wait_for_line SECONDS LINE: true once the program has traced LINE; false when it ended or the time is up first.
wait_for_line() {
    wait_until "$1" line_or_end "$2" || true
    traced "$2"
}

# The visible window of the program with this exact name, as "ID X Y".
window_named() {
    local id
    for id in $(xdotool search --all --onlyvisible --pid "$program_pid" --name "^$1\$" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if ((WIDTH > 1 && HEIGHT > 1)); then
            echo "$id $X $Y"
            return 0
        fi
    done
    return 1
}

has_window() {
    window_named "$1" >/dev/null
}

# A click at X Y. The pointer is parked in the corner first, because xdotool's synchronous move waits 15 s for a
# motion when the pointer already is at the target.
click_at() {
    xdotool mousemove 1 1
    xdotool mousemove --sync "$1" "$2" click 1
}

window_or_end() {
    has_window "$1" || ended
}

box_or_end() {
    grep -q '^box: ' "$run/trace.out" || ended
}

no_window() {
    ! has_window "$1"
}

# Two packages on two mirrors, each signed with its own key made for this run. The compiled-in mirror also answers
# on the report port and fails the plan request, so the program sends its plan failure report there.
keys=$(mktemp -d "$run/keys.XXXXXX")
"$mirror" generate --root "$run/a" --size 3M --files 3 >/dev/null
"$mirror" generate --root "$run/b" --size 5M --files 2 --subdir other --seed 7 >/dev/null
for name in a b; do
    "$mirror" keygen --secret-key "$keys/$name.key" --public-key "$keys/$name.pub" >/dev/null
done
key_a=$(<"$keys/a.pub")
key_b=$(<"$keys/b.pub")
"$mirror" serve --root "$run/a" --key "$keys/a.key" --port 0 --port-file "$run/a/port" --report-port 5000 \
    --plan-status 500 --log "$run/a/requests.log" >"$run/a/mirror.out" 2>&1 &
pids+=($!)
"$mirror" serve --root "$run/b" --key "$keys/b.key" --port 0 --port-file "$run/b/port" \
    --log "$run/b/requests.log" >"$run/b/mirror.out" 2>&1 &
pids+=($!)
for name in a b; do
    wait_until 60 test -s "$run/$name/port" || fail "mirror $name did not start: $(cat "$run/$name/mirror.out")"
done
# Both have read their secret keys before binding their ports.
rm -rf "$keys"
keys=
port_a=$(head -n 1 "$run/a/port")
port_b=$(head -n 1 "$run/b/port")
a=http://127.0.0.1:$port_a
b=http://127.0.0.1:$port_b

# The maker's build: only the program and what its installation needs (cpack then builds nothing more). The run-time
# overrides are asked for and must be overruled by the packaging switch.
build=$work/build
started=$SECONDS
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_TESTS=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DMORVEL_PACKAGING=ON -DMORVEL_RUNTIME_OVERRIDES=ON \
    -DMORVEL_PACKAGE_PUBLIC_KEY="$key_a" -DMORVEL_PACKAGE_LIST_URL="$a/qd_setup.exe.data" \
    -DMORVEL_PLAN_SERVER="$a" -DMORVEL_STATISTICS_HOST="127.0.0.1:$port_a" -DMORVEL_REPORT_ADDRESS=127.0.0.1 \
    -DMORVEL_ALT_DOWNLOADS_URL="$a/download/" >"$work/build.log" 2>&1 ||
    fail "the packaging configure failed:"$'\n'"$(tail -n 40 "$work/build.log")"
cmake --build "$build" --target morvel -j "$jobs" >>"$work/build.log" 2>&1 ||
    fail "the packaging build failed:"$'\n'"$(tail -n 40 "$work/build.log")"
echo "packaging build: $((SECONDS - started)) s with $jobs jobs"

cmake -DBUILD_DIR="$build" -DWORK="$work/deb" -DSOURCE_DIR="$source_dir" -DPROGRAMS=aria2c,xdg-open \
    -P "$here/package_check.cmake"
deb=$(echo "$work"/deb/*.deb)
dpkg-deb -x "$deb" "$run/root"
for file in usr/bin/morvel usr/share/applications/morvel.desktop usr/share/icons/hicolor/128x128/apps/morvel.png; do
    [[ -f $run/root/$file ]] || fail "the .deb lacks $file"
done
program=$run/root/usr/bin/morvel
# Not even the names of the development builds' variables are left; the status trace only prints what the window
# shows.
names=$(grep -ao 'MORVEL_[A-Z0-9_]*' "$program" | sort -u | grep -vx MORVEL_TRACE_STATUS | paste -sd ' ' || true)
[[ -z $names ]] || fail "the packaged program still names: $names"

# The program's own world, with every override pointing elsewhere: the other mirror and its key, a report address
# where nothing listens, an engine that leaves a mark.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\nexit 0\n' "$run/opened.txt" >"$run/bin/xdg-open"
printf '#!/bin/sh\ntouch "%s"\nexec aria2c "$@"\n' "$run/foreign-engine-ran" >"$run/bin/foreign-aria2c"
chmod 0755 "$run/bin/xdg-open" "$run/bin/foreign-aria2c"
settings=$run/config/Kestrune/$version_folder/p2pupdater
mkdir -p "$settings"
printf '[Setting]\r\nTargetDir=%s\r\n' "$run/downloads" >"$settings/kestrune-morvel.exe"
unset QT_QPA_PLATFORM
export PATH="$run/bin:$PATH" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" TMPDIR="$run/tmp" \
    XDG_STATE_HOME="$run/state" MORVEL_TRACE_STATUS=1 \
    QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}" \
    MORVEL_PACKAGE_LIST_URL="$b/qd_setup.exe.data" MORVEL_PLAN_SERVER="$b" MORVEL_STATISTICS_HOST="127.0.0.1:$port_b" \
    MORVEL_GIFT_PAGE_BASE="$b" MORVEL_ALT_DOWNLOADS_URL="$b/download/" MORVEL_REPORT_ADDRESS=127.0.0.2 \
    MORVEL_PACKAGE_PUBLIC_KEY="$key_b" MORVEL_ARIA2C="$run/bin/foreign-aria2c"

"$program" >"$run/trace.out" 2>"$run/program.err" &
program_pid=$!
wait_until 90 window_or_end "Morvel下载器" || true
has_window "Morvel下载器" || fail_run "the main window did not appear"
# The gift page is the compiled-in statistics host over https, which the plain mirror cannot answer.
wait_for_line 60 "page: fallback" || fail_run "the gift page did not fall back"
sleep 2
read -r _ x y < <(window_named "Morvel下载器")
start=("$((x + 774))" "$((y + 426))")
click_at "${start[@]}"
wait_for_line 30 "mode: 1" || fail_run "start did not start"
# Ends at the first message box: the completion, or the refusal of a package this build cannot verify.
wait_until 240 box_or_end || true
traced "box: 提示|下载完成，请开始安装。" || fail_run "the download did not complete"
wait_until 30 has_window "提示" || fail_run "the completion box did not appear"
read -r box _ < <(window_named "提示")
xdotool windowfocus --sync "$box" key --clearmodifiers Return
wait_until 30 no_window "提示" || fail_run "the completion box did not close"
sleep 0.5
click_at "${start[@]}"
wait_until 120 ended || fail_run "the program did not end after install"
status=0
wait "$program_pid" || status=$?
program_pid=
((status == 0)) || fail_run "the program ended with $status"
traced "end: 0" || fail_run "the program did not end by itself"

# The compiled-in mirror's package arrived whole, verified with the compiled key, and its installer was started.
while read -r _ name; do
    cmp -s "$run/a/package/$name" "$run/downloads/$(basename "$name")" || fail_run "not the mirror's file: $name"
done <"$run/a/manifest.txt"
grep -qxF "$run/downloads/morvel_setup.exe" "$run/opened.txt" || fail_run "the installer was not started"
grep -q "package list signature verified" "$run/state/morvel/morvel.log" || fail_run "no signature was verified"
boxes=$(grep '^box: ' "$run/trace.out" | grep -vxF "box: 提示|下载完成，请开始安装。" || true)
[[ -z $boxes ]] || fail_run "unexpected message boxes: $boxes"
# Plan, plan failure report and statistics went to the compiled-in endpoints; the overrides saw nothing.
for request in "GET /dlplan.txt" "GET /report" "GET /dlstat"; do
    paths_of "$run/a/requests.log" | grep -qxF "$request" || fail_run "no $request at the compiled-in mirror"
done
[[ ! -s $run/b/requests.log ]] || fail_run "the other mirror was asked"
[[ ! -e $run/foreign-engine-ran ]] || fail_run "the engine named by the environment was started"
echo "the packaged program took nothing from its environment"
