# Sourced by the scripts that drive the installed morvel.exe under Wine on a virtual display
# (scripts/test-windows-window.sh, scripts/test-windows-window-paths.sh): starting the program, reading its status
# trace, finding its two windows and its message boxes. The caller sets $work (a scratch folder), $bin (the
# installed program's folder), $shot_tool, $overrides (extra environment for the next start, may be empty) and
# clears $out and $program_pid.

fail() {
    echo "FAIL: $*"
    if [ -n "$out" ]; then
        echo "-- program output:"
        sed 's/^/    /' "$out"
    fi
    exit 1
}

# Starts the installed program (with ARGS) in a Wine virtual desktop; its trace goes to $work/NAME.out. Of the
# MORVEL_* variables it gets only the trace switch and, when set, the $overrides; it finds the engine beside
# itself and everything else compiled in, as an installed copy does.
start_program() {
    local name=$1 variable
    shift
    out=$work/$name.out
    local clean=()
    for variable in $(compgen -e); do
        if [[ $variable == MORVEL_* ]]; then clean+=(-u "$variable"); fi
    done
    # The engine listens on its fixed port; another test on this machine may hold it for a moment.
    for _ in $(seq 600); do (exec 3<>/dev/tcp/127.0.0.1/6800) 2>/dev/null || break; sleep 0.1; done
    (cd "$bin" && env "${clean[@]}" "${overrides[@]}" MORVEL_TRACE_STATUS=1 WINEDLLOVERRIDES="mscoree,mshtml=" \
        wine explorer /desktop=morvel,1280x800 "$@") \
        > >(sed -u 's/\r$//' >"$out") 2>"$work/$name.err" &
    program_pid=$!
}

# Waits until the trace has a line matching the pattern (grep -E), at most SECONDS.
wait_trace() {
    local pattern=$1 seconds=$2
    for _ in $(seq $((seconds * 10))); do
        grep -qE "$pattern" "$out" && return 0
        sleep 0.1
    done
    return 1
}

# Waits for the end of the program and of everything Wine started for it.
wait_end() {
    wait_trace '^end: 0$' 20 || fail "the program did not end"
    wait "$program_pid" || true
    program_pid=
    wine_settle
}

# Waits until everything Wine started in the prefix has ended. Now and then Wine's hidden desktop process outlives
# its last program on a loaded machine and the wait would never end: after a minute what is left is ended.
wine_settle() {
    if ! timeout 60 wineserver -w; then
        echo "   (Wine processes still running a minute after the last program: ended)"
        wineserver -k 2>/dev/null || true
        wineserver -w || true
    fi
}

# A window's top-left corner on the screen: "X Y".
corner() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'; }

# The two windows of the program (skin and main dialog), each 860 x 494; sets $skin, $dialog and the dialog's
# screen corner $x $y. Tells them apart by the skin's white page area.
# The display's window tree. A connection to the display now and then hangs for minutes on a loaded machine; a
# query that gives up is asked again by the loops that call it.
tree() { timeout 10 xwininfo -root -tree || true; }
windows() { tree | awk '/"morvel.exe"/ && /860x494/ {print $1}'; }
find_windows() {
    for _ in $(seq 300); do [ "$(windows | wc -l)" -ge 2 ] && break; sleep 0.1; done
    [ "$(windows | wc -l)" -ge 2 ] || fail "the skin window and the main dialog did not appear"
    sleep 2 # the first paint
    skin=
    dialog=
    for window in $(windows); do
        xwd -id "$window" -silent >"$work/$window.xwd"
        if python3 "$shot_tool" "$work/$window.xwd" "$work/$window.png" \
            --check page 330 120 470 260 255 255 255 0 0.95 >/dev/null; then
            skin=$window
        else
            dialog=$window
        fi
    done
    [ -n "$skin" ] || fail "no window shows the skin: $(tree | grep morvel.exe)"
    [ -n "$dialog" ] || fail "no main dialog"
    read -r x y < <(corner "$dialog")
}

# The program's message box on the screen (a shown window that is neither of the two 860 x 494 ones), if any.
box_window() {
    tree | awk '/"morvel.exe"/ && !/860x494/ && !/1x1\+/ && / [0-9]+x[0-9]+\+/ {print $1}' |
        while read -r w; do
            if xwininfo -id "$w" | grep -q 'Map State: IsViewable'; then echo "$w"; fi
        done | head -1 || true
}

# Answers the message box on the screen with Enter (its default button) and waits until it is gone.
answer_box() {
    local box
    for _ in $(seq 50); do box=$(box_window); [ -n "$box" ] && break; sleep 0.1; done
    [ -n "$box" ] || fail "no message box on the screen"
    for _ in 1 2 3; do
        xdotool windowfocus "$box" 2>/dev/null || true
        sleep 0.3
        xdotool key Return
        for _ in $(seq 30); do [ -z "$(box_window)" ] && return 0; sleep 0.1; done
    done
    fail "the message box did not go away"
}

# Where a window is relative to the skin window: "DX DY".
offset() {
    local a b
    a=$(corner "$1")
    b=$(corner "$skin")
    echo $((${a% *} - ${b% *})) $((${a#* } - ${b#* }))
}
