#!/usr/bin/env bash
# Headless demo: builds the core, generates a demo package, serves it from the local mirror and downloads it
# with the download controller and the real engine, printing the status line as it changes. Ends by listing
# what arrived and checking it byte for byte against the mirror.
#
# Settings, autostart entry, unpacked engine and diagnostic log go to a private folder, so the user's own are never
# touched; when the demo fails it prints the log's last lines.
# Environment: DEMO_SIZE (bytes, default 48 MiB), DEMO_FILES (default 6), DEMO_RATE (bytes/s, default 8000000,
# 0 = unlimited), DEMO_KEEP=1 keeps the work folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/demo-headless"
size="${DEMO_SIZE:-50331648}"
files="${DEMO_FILES:-6}"
rate="${DEMO_RATE:-8000000}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DMORVEL_BUILD_UI=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target morvel-mirror morvel-headless -j2

work="$(mktemp -d "${TMPDIR:-/tmp}/morvel-demo.XXXXXX")"
mirror_pid=""
cleanup() {
    local status=$?
    if [ "$status" != 0 ] && [ -s "$work/state/morvel/morvel.log" ]; then
        echo "== the diagnostic log's last lines:"
        tail -n 40 "$work/state/morvel/morvel.log" | sed 's/^/    /'
    fi
    if [ -n "$mirror_pid" ]; then
        kill "$mirror_pid" 2>/dev/null || true
        wait "$mirror_pid" 2>/dev/null || true
    fi
    if [ "${DEMO_KEEP:-0}" != 1 ]; then
        rm -rf "$work"
    else
        echo "work folder kept: $work"
    fi
}
trap cleanup EXIT

mkdir -p "$work/config" "$work/tmp" "$work/downloads"
mirror="$build/tools/mirror/morvel-mirror"
"$mirror" generate --root "$work/mirror" --size "$size" --files "$files" --subdir ""

rate_args=()
if [ "$rate" != 0 ]; then rate_args=(--rate "$rate"); fi
"$mirror" serve --root "$work/mirror" --port 0 --port-file "$work/mirror.port" --log "$work/requests.log" \
    "${rate_args[@]}" >"$work/mirror.out" 2>&1 &
mirror_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/mirror.port" ] && break
    sleep 0.1
done
port="$(awk '{print $1}' "$work/mirror.port")"
base="http://127.0.0.1:$port"
echo "mirror: $base serving $files files, $size bytes"

export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" XDG_STATE_HOME="$work/state"
export MORVEL_PACKAGE_LIST_URL="$base/qd_setup.exe.data" MORVEL_PLAN_SERVER="$base"
export MORVEL_STATISTICS_HOST="127.0.0.1:$port" MORVEL_GIFT_PAGE_BASE="$base" MORVEL_REPORT_ADDRESS=127.0.0.1
export MORVEL_ALT_DOWNLOADS_URL="$base/download/"

# The demo package is small; the 15 G start threshold is meant for the real one, so assume room for it.
"$build/tools/headless/morvel-headless" --folder "$work/downloads" --assume-free-gb 100 --timeout 600

echo
echo "downloaded into $work/downloads:"
ls -l "$work/downloads"
status=0
while read -r fsize name; do
    local_file="$work/downloads/$(basename "$name")"
    if cmp -s "$local_file" "$work/mirror/package/$name"; then
        echo "identical: $name ($fsize bytes)"
    else
        echo "DIFFERENT: $name"
        status=1
    fi
done <"$work/mirror/manifest.txt"
exit "$status"
