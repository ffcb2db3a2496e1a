#!/usr/bin/env bash
# The Windows stage of the test command: builds the Windows core, its tests, morvel-headless.exe and the Win32
# window (scripts/build-windows.sh, the dependencies cached outside the clone), runs every Windows test program
# under Wine, then the whole download with morvel-headless.exe against the local mirror running natively on
# loopback with a package signed by a key pair made for the run (and once with another key, which must refuse it),
# and last the setup program of a release build made for this mirror and key, installed and run in the Win32
# window on a virtual display (Xvfb) of its own. The Wine prefix and a Chinese locale are made for the run in
# temporary folders.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${MORVEL_WINDOWS_BUILD:-$root/build/windows}
export MORVEL_WINDOWS_BUILD=$build

start=$SECONDS
scripts/build-windows.sh

# The local package mirror runs natively on loopback; the Windows engine under Wine downloads from it. The test
# command passes the one it built; on its own this stage builds it.
source scripts/wine-session.sh
mirror=${MORVEL_MIRROR:-}
if [ -z "$mirror" ]; then
    mirror=$(wine_session_mirror_tool "$build")
fi

xvfb_pid=
xvfb_dir=
cleanup() {
    wine_session_cleanup
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf ${xvfb_dir:+"$xvfb_dir"}
}
trap cleanup EXIT
wine_session_start

# Three files of 8 MB, sent at 4 MB/s in all so that a download can be caught mid-file, in a package signed with the
# run's key. The installer is a real program that leaves a mark when started, so the window test sees it run.
wine_session_mirror "$mirror" 24000000 3 4000000 "$build/bin/morvel_installer_probe.exe"
export MORVEL_TEST_MIRROR_URL=$mirror_url
export MORVEL_TEST_MIRROR_ROOT="Z:${package//\//\\}"

# Wine 8 makes no window without a display, and the dialog tests drive real windows: the test programs get a
# virtual display (Xvfb) of their own, which ends with them; the rest of the stage stays without one.
xvfb_dir=$(mktemp -d "${TMPDIR:-/tmp}/morvel-xvfb.XXXXXX")
exec 5>"$xvfb_dir/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$xvfb_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 100); do [ -s "$xvfb_dir/display" ] && break; sleep 0.1; done
[ -s "$xvfb_dir/display" ] || { cat "$xvfb_dir/xvfb.log"; echo "no virtual display for the test programs"; exit 1; }
test_display=:$(head -1 "$xvfb_dir/display")
# No window manager runs there, and Wine waits a second for one at every hiding of a managed window: the test
# programs' windows are left unmanaged (for this loop only).
x11_key='HKCU\Software\Wine\X11 Driver'
"${chinese[@]}" DISPLAY="$test_display" wine reg add "$x11_key" /v Managed /d N /f >/dev/null

output=$(mktemp)
failed=0
total=0
for test in "$build"/bin/*_test.exe; do
    name=$(basename "$test" .exe)
    echo "== wine $name"
    if ! (cd "$build/bin" && "${chinese[@]}" DISPLAY="$test_display" wine "$test" --gtest_brief=1) >"$output" 2>&1; then
        cat "$output"
        failed=1
    else
        grep -E '^\[  (PASSED|SKIPPED) ' "$output" || true
    fi
    count=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$output" | tail -1)
    total=$((total + ${count:-0}))
done
rm -f "$output"
"${chinese[@]}" DISPLAY="$test_display" wine reg delete "$x11_key" /v Managed /f >/dev/null
# Everything Wine started on the display ends before the display does.
wineserver -w || true
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=

# The programs' manifest, and the Win32 window at 96 and 144 DPI in a prefix and on a display of its own.
echo "== manifest and DPI (scripts/test-windows-dpi.sh)"
if scripts/test-windows-dpi.sh "$build"; then
    total=$((total + 1))
else
    failed=1
fi

# The whole download under Wine: morvel-headless.exe with the Windows engine against the mirror, into a folder
# with CJK characters, a blank and "#". First with another key than the mirror's: refused. Then with the run's key:
# killed mid-file (its engine must end with it), closed with a download pending (settings bytes and Run value
# checked), then resumed by the autorun start to the end, byte-identical, the list verified at each start.
echo "== wine morvel-headless.exe: another key; download, kill, close with a download pending, resume"
# The program's engine listens on the fixed port 6800; wait while another program (a Linux engine test, say) has it.
port_free() {
    for _ in $(seq 1200); do
        ss -ltn | grep -q '127.0.0.1:6800 ' || return 0
        sleep 0.1
    done
    return 1
}
# The diagnostic log of the programs under Wine (%LOCALAPPDATA%\morvel\morvel.log): its length, and what came
# after the first N lines.
wine_log="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/morvel/morvel.log"
log_lines() { if [ -f "$wine_log" ]; then wc -l <"$wine_log"; else echo 0; fi; }
log_since() { if [ -f "$wine_log" ]; then tail -n +"$(($1 + 1))" "$wine_log"; fi; }
e2e() {
    local folder="$package/downloads/下载 #1" roaming settings winfolder expected runner value
    roaming="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
    settings="$roaming/Kestrune/$(sed -n 's/^project(morvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)/p2pupdater"
    mkdir -p "$folder" "$settings"
    winfolder="Z:${folder//\//\\}"
    # An earlier release's file: the folder in GBK, autorun switched on.
    printf '[Setting]\r\nEnableAutoRun = 1\r\nTargetDir = %s\r\n\r\n' "$winfolder" | iconv -f UTF-8 -t GBK \
        >"$settings/kestrune-morvel.exe"
    export MORVEL_PACKAGE_LIST_URL="$mirror_url/qd_setup.exe.data" MORVEL_PLAN_SERVER="$mirror_url"
    export MORVEL_STATISTICS_HOST="127.0.0.1:$mirror_port" MORVEL_GIFT_PAGE_BASE="$mirror_url"
    export MORVEL_REPORT_ADDRESS=127.0.0.1 MORVEL_ALT_DOWNLOADS_URL="$mirror_url/download/"
    # The test build takes the run's key from the environment; the release build below has it compiled in.
    export MORVEL_PACKAGE_PUBLIC_KEY=$package_key
    # No MORVEL_ARIA2C: the runner finds the engine beside itself, as an installed program does.
    unset MORVEL_ARIA2C
    runner=("${chinese[@]}" wine "$build/bin/morvel-headless.exe")

    # 0. Another key: the list is refused before anything of the package is fetched, with the verification message,
    # and the installer is never started (--install would start it at the end).
    local refused="$package/downloads/refused"
    mkdir -p "$refused"
    "$mirror" keygen --secret-key "$keys/other.key" --public-key "$keys/other.pub" >/dev/null
    port_free
    local from
    from=$(log_lines)
    MORVEL_PACKAGE_PUBLIC_KEY=$(head -1 "$keys/other.pub") "${runner[@]}" --folder "Z:${refused//\//\\}" \
        --assume-free-gb 100 --install --timeout 60 >"$package/run0.out" 2>&1 ||
        { cat "$package/run0.out"; echo "the refused run did not end by itself"; return 1; }
    # (Lines end in CR LF under Wine's console.)
    grep -q '^box: [^|]*|无法验证安装包的来源和完整性，请稍后重试。' "$package/run0.out" &&
        grep -q '^end: 0' "$package/run0.out" ||
        { cat "$package/run0.out"; echo "no verification failure with another key"; return 1; }
    log_since "$from" | grep -q 'package list refused: its signature does not verify' ||
        { log_since "$from"; echo "the log does not say why the package was refused"; return 1; }
    # Only the list itself has arrived.
    if [ -n "$(find "$refused" -mindepth 1 ! -name qd_setup.exe.data)" ]; then
        ls -la "$refused"
        echo "something of the refused package was downloaded"
        return 1
    fi
    if [ -n "$(find "$package/downloads" -name installer-started.txt)" ]; then
        echo "the installer of the refused package was started"
        return 1
    fi
    echo "[  PASSED  ] another key: the package is refused, nothing fetched, no installer started"
    from=$(log_lines)

    # 1. Killed mid-file: the engine is in a job object that ends it with the runner.
    port_free
    "${runner[@]}" --folder "$winfolder" --assume-free-gb 100 --timeout 120 >"$package/run1.out" 2>&1 &
    local pid=$! part=""
    for _ in $(seq 300); do
        part=$(find "$folder" -name '*.aria2' | head -1)
        [ -n "$part" ] && break
        sleep 0.1
    done
    [ -n "$part" ] || { cat "$package/run1.out"; echo "no download started"; return 1; }
    # The engine runs in place, the aria2c.exe beside the runner; its launch folder holds the configuration alone.
    ps -eo args | awk '{print $1}' | grep -qiF "${build//\//\\}\\bin\\aria2c.exe" ||
        { ps -eo args | grep -i 'aria2c\|kestrune'; echo "the engine does not run from beside the runner"; return 1; }
    local launched
    launched=$(find "$WINEPREFIX/drive_c/users" -path '*/morvel-engine-*' -type f -printf '%f\n' | sort -u)
    [ "$launched" = morvel.conf ] || { echo "the launch folder holds: $launched"; return 1; }
    kill -9 "$pid"
    wait "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
        ss -ltn | grep -q '127.0.0.1:6800 ' || break
        sleep 0.1
    done
    if ss -ltn | grep -q '127.0.0.1:6800 '; then echo "the engine outlived the killed runner"; return 1; fi

    # 2. Closed with a download pending: the settings keep the folder in GBK and the pause, the Run value is set.
    port_free
    "${runner[@]}" --folder "$winfolder" --assume-free-gb 100 --close-at-percent 40 --answer yes --timeout 120 \
        >"$package/run2.out" 2>&1 || { cat "$package/run2.out"; return 1; }
    grep -q '^closing at' "$package/run2.out" || { cat "$package/run2.out"; echo "did not close mid-download"; return 1; }
    expected=$(printf 'TargetDir = %s\r' "$winfolder" | iconv -f UTF-8 -t GBK)
    grep -aq "^PauseDownLoad = 1"$'\r'"\$" "$settings/kestrune-morvel.exe" &&
        grep -aqF "$expected" "$settings/kestrune-morvel.exe" ||
        { echo "settings file:"; cat -A "$settings/kestrune-morvel.exe"; return 1; }
    value=$("${chinese[@]}" wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Morvel下载器' 2>/dev/null)
    grep -q 'morvel-headless.exe" autorun' <<<"$value" || { echo "Run value: $value"; return 1; }

    # 3. The autorun start resumes in the stored folder and finishes; every file byte-identical.
    port_free
    "${runner[@]}" autorun --assume-free-gb 100 --timeout 120 >"$package/run3.out" 2>&1 ||
        { cat "$package/run3.out"; return 1; }
    local size name
    while read -r size name; do
        cmp -s "$package/package/$name" "$folder/$(basename "$name")" || { echo "differs: $name"; return 1; }
    done <"$package/manifest.txt"
    # The list was verified with the run's key at each start that got past it: the pending close and the resume
    # at least (the killed run may have been killed before).
    local verified
    verified=$(log_since "$from" | grep -c 'package list signature verified' || true)
    if ((verified < 2)) || log_since "$from" | grep -q 'unsigned package'; then
        log_since "$from"
        echo "the signed package was not verified at each start ($verified times)"
        return 1
    fi
    echo "[  PASSED  ] signed package: download, kill, pending close and resume"
}
if e2e; then
    total=$((total + 1))
else
    failed=1
fi

# The whole download again, through a real proxy set only in the Wine registry (the user's Internet settings): in a
# network namespace of its own, the mirror listens on a second address (loopback never goes through a proxy) and a
# firewall rule refuses every connection to its port but the proxy's, tinyproxy running as nobody and asking for a
# user and password made for the run. The Windows engine's files, the list and the plan can only arrive through it.
# Needs root (the namespace, the firewall, the proxy's user).
echo "== wine morvel-headless.exe through a proxy from the Internet settings"
proxy_e2e() {
    local address=10.77.0.1 proxy_port=3128 work port password folder winfolder settings saved from=0 name size
    work=$(mktemp -d "$package/proxy.XXXXXX")
    # Made for this run, never printed; the files that hold it are in the run's key folder.
    password=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
    # Wine's sockets are its wineserver's: the session's ends here, and the step's starts in the namespace.
    wineserver -w || true
    wine_session_netns || return 1
    "${inside[@]}" ip addr add "$address/32" dev lo || return 1
    "${inside[@]}" "$mirror" serve --root "$package" --key "$keys/package.key" --address "$address" \
        --port-file "$work/port" --log "$work/mirror.log" >"$work/serve.out" 2>&1 &
    for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
    [ -s "$work/port" ] || { cat "$work/serve.out"; echo "the mirror did not start in the namespace"; return 1; }
    port=$(head -1 "$work/port")
    # Every connection to the mirror's port is refused but the proxy user's (nobody).
    printf '%s\n' 'table inet morvel_wine_proxy {' '    chain out {' \
        '        type filter hook output priority 0; policy accept;' \
        "        ip daddr $address tcp dport $port meta skuid != 65534 reject with tcp reset" '    }' '}' \
        >"$work/wall.nft"
    "${inside[@]}" nft -f "$work/wall.nft" || return 1
    if "${inside[@]}" bash -c "exec 3<>/dev/tcp/$address/$port" 2>/dev/null; then
        echo "the wall lets a direct connection to the mirror through"
        return 1
    fi
    printf '%s\n' 'User nobody' 'Group nogroup' "Port $proxy_port" "Listen $address" 'Timeout 30' 'MaxClients 64' \
        'LogLevel Connect' 'DisableViaHeader Yes' "BasicAuth morvel $password" >"$keys/tinyproxy.conf"
    "${inside[@]}" tinyproxy -d -c "$keys/tinyproxy.conf" >"$work/tinyproxy.log" 2>&1 &
    for _ in $(seq 100); do
        "${inside[@]}" bash -c "exec 3<>/dev/tcp/$address/$proxy_port" 2>/dev/null && break
        sleep 0.1
    done
    "${inside[@]}" bash -c "exec 3<>/dev/tcp/$address/$proxy_port" 2>/dev/null ||
        { cat "$work/tinyproxy.log"; echo "tinyproxy did not come up"; return 1; }

    # The settings file as the earlier download left it, and no proxy in the registry, for the steps after this one.
    settings="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Kestrune"
    settings+="/$(sed -n 's/^project(morvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)/p2pupdater/kestrune-morvel.exe"
    saved="$work/settings.saved"
    if [ -f "$settings" ]; then cp -a "$settings" "$saved"; fi
    local internet='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings' value ran=0
    # (The password reaches Wine's registry on reg's command line, never a log.)
    if "${inside[@]}" "${chinese[@]}" wine reg add "$internet" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null &&
        "${inside[@]}" "${chinese[@]}" wine reg add "$internet" /v ProxyServer \
            /d "morvel:$password@$address:$proxy_port" /f >/dev/null &&
        "${inside[@]}" "${chinese[@]}" wine reg add "$internet" /v ProxyOverride /d '<local>' /f >/dev/null; then
        folder="$package/downloads/代理 proxy"
        mkdir -p "$folder"
        winfolder="Z:${folder//\//\\}"
        from=$(log_lines)
        # Only the registry names the proxy: no proxy variable reaches the program.
        "${inside[@]}" env -u http_proxy -u https_proxy -u all_proxy -u no_proxy -u HTTP_PROXY -u HTTPS_PROXY \
            -u ALL_PROXY -u NO_PROXY MORVEL_PACKAGE_LIST_URL="http://$address:$port/qd_setup.exe.data" \
            MORVEL_PLAN_SERVER="http://$address:$port" MORVEL_STATISTICS_HOST="$address:$port" \
            MORVEL_GIFT_PAGE_BASE="http://$address:$port" MORVEL_ALT_DOWNLOADS_URL="http://$address:$port/download/" \
            "${chinese[@]}" wine "$build/bin/morvel-headless.exe" --folder "$winfolder" --assume-free-gb 100 \
            --timeout 120 >"$work/run.out" 2>&1 && ran=1
    else
        echo "the Internet settings could not be written"
    fi
    for value in ProxyEnable ProxyServer ProxyOverride; do
        "${inside[@]}" "${chinese[@]}" wine reg delete "$internet" /v "$value" /f >/dev/null 2>&1 || true
    done
    "${inside[@]}" wineserver -w || true
    if [ -f "$saved" ]; then cp -a "$saved" "$settings"; fi
    ((ran)) || { cat "$work/run.out" 2>/dev/null; log_since "$from"; tail -20 "$work/tinyproxy.log"; return 1; }

    while read -r size name; do
        cmp -s "$package/package/$name" "$folder/$(basename "$name")" ||
            { cat "$work/run.out"; log_since "$from"; echo "differs: $name"; return 1; }
        grep -qF "GET http://$address:$port/package/$name HTTP/1.1" "$work/tinyproxy.log" ||
            { cat "$work/tinyproxy.log"; echo "not through the proxy: $name"; return 1; }
    done <"$package/manifest.txt"
    for name in /qd_setup.exe.data /seed.gz; do
        grep -qF "GET http://$address:$port$name HTTP/1.1" "$work/tinyproxy.log" ||
            { cat "$work/tinyproxy.log"; echo "not through the proxy: $name"; return 1; }
    done
    # The program's own request, which only the proxy could have carried past the wall.
    grep -q '^GET /dlplan.txt' "$work/mirror.log" || { cat "$work/mirror.log"; echo "no plan request arrived"; return 1; }
    local log
    log=$(log_since "$from")
    local through="through $address:$proxy_port with credentials"
    grep -qF "proxy: http $through, https $through; bypass <local>;" <<<"$log" &&
        grep -qF "from the Internet settings" <<<"$log" &&
        grep -qF "engine proxy options: --http-proxy=http://$address:$proxy_port " <<<"$log" ||
        { echo "$log"; echo "the log does not name the proxy from the Internet settings"; return 1; }
    if grep -qF "$password" <<<"$log" || grep -qF "$password" "$work/run.out"; then
        echo "the proxy's password is in the log or the output"
        return 1
    fi
    echo "[  PASSED  ] through the proxy of the Internet settings: every file via tinyproxy, byte-identical"
}
# (Root of a user namespace that maps only its creator has no nobody for the proxy to become.)
if ((EUID != 0)) || ! awk '$1 <= 65534 && 65534 < $1 + $3 { found = 1 } END { exit !found }' /proc/self/uid_map; then
    echo "[  SKIPPED ] the proxy download needs root (a network namespace, a firewall rule, the proxy's user)"
elif proxy_e2e; then
    total=$((total + 1))
else
    failed=1
fi
wine_session_netns_end

# The setup program of a release build and the Win32 window on a virtual display of its own: silent install, skin
# and controls by pixels, a speed limit from the settings menu, start from the keyboard, speed line, close
# question, settings file and Run value, autorun resume to a byte-identical end, installer start, silent
# uninstall. The release build has this mirror's address and the run's key compiled in and takes no override;
# only the setup program and what it holds are built.
echo "== release build of the setup program for this mirror ($build-release)"
release_start=$SECONDS
if wine_session_release_setup "$build"; then
    echo "== the release build took $((SECONDS - release_start)) s"
    echo "== wine $(basename "$setup") and morvel.exe (the Win32 window)"
    if ! "${chinese[@]}" scripts/test-windows-window.sh "$setup" "$package" "$build/screenshots"; then
        failed=1
    fi
    # The same installed window along the other paths: drag, minimise, idle close, pause and resume by pointer, a
    # limit changed while downloading, Alt+F4 with No, the installer-failure box, the close after completion, the
    # slow-download notice, the fatal box.
    echo "== wine morvel.exe: the other paths of the Win32 window"
    paths_start=$SECONDS
    if ! "${chinese[@]}" scripts/test-windows-window-paths.sh "$setup" "$package" "$build/screenshots"; then
        failed=1
    fi
    echo "== the Win32 window paths took $((SECONDS - paths_start)) s"
else
    failed=1
fi
total=$((total + 2))
echo "== Windows stage took $((SECONDS - start)) s"
if ((failed)); then
    exit 1
fi
# The same closing line as ctest's, which the test command adds up.
echo "100% tests passed, 0 tests failed out of ${total}"
