#!/usr/bin/env bash
# The benchmark: builds the mirror and the headless runner (Release, build/bench) and the window program
# (Release, build/bench-ui), then measures the window and the controller against aria2c on loopback and behind a
# round trip (bench/measure.py, with nginx behind bench/delay_line.py; its --help lists the options, which are
# passed through; --no-window skips the window), and what the package verification costs (--only-verification:
# that alone, without the window either). Not part of the test command. Takes about 30 minutes with the defaults
# (--shapes and the --*-reps options select less) and up to 3 GiB in the temporary folder. Results go to
# standard output (--out FILE also writes the tables); bench/RESULTS.md holds recorded runs.
#
# Runs inside fresh network and PID namespaces where the machine allows it: the engine's RPC port 6800 is fixed
# and the program stops engines by name, so a benchmark must not share either with another engine.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORVEL_BENCH_BUILD_DIR:-$root/build/bench}
jobs=${MORVEL_JOBS:-2}

for tool in aria2c python3 cmake ninja; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nginx-light >/dev/null || true
    fi
    if [ ! -x /usr/sbin/nginx ]; then
        echo "bench: nginx is missing, its rows are left out (apt-get install nginx-light)" >&2
    fi
fi

export MORVEL_BENCH_COMMAND="bench/run.sh${*:+ $*}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_UI=OFF -DMORVEL_BUILD_TESTS=OFF \
    >/dev/null
cmake --build "$build" --target morvel-mirror morvel-headless -j "$jobs" >/dev/null

# The window figures need the Qt window program (its own Release build), an X server and xdotool.
args=()
window=1
for arg in "$@"; do
    if [ "$arg" = --no-window ]; then window=0; else args+=("$arg"); fi
    if [ "$arg" = --only-verification ]; then window=0; fi
done
if ((window)); then
    ui_build=${MORVEL_BENCH_UI_BUILD_DIR:-$root/build/bench-ui}
    if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || ! command -v xdpyinfo >/dev/null; then
        echo "bench: Xvfb, xdotool or xdpyinfo missing: the window is not measured" >&2
    elif cmake -S "$root" -B "$ui_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_UI=ON \
            -DMORVEL_BUILD_TESTS=OFF >/dev/null && cmake --build "$ui_build" --target morvel -j "$jobs" >/dev/null; then
        args+=(--window "$ui_build/ui/qt/app/morvel")
    else
        echo "bench: the window program did not build: the window is not measured" >&2
    fi
fi
set -- "${args[@]}"

measure=(python3 "$root/bench/measure.py" --build "$build" "$@")
inner='ip link set lo up 2>/dev/null || true; "$@"'
if unshare --net --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --net --pid --fork --mount-proc bash -c "$inner" bench "${measure[@]}"
elif unshare --user --map-root-user --net --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --user --map-root-user --net --pid --fork --mount-proc bash -c "$inner" bench "${measure[@]}"
fi
echo "bench: no namespaces here; running beside the machine's own processes (port 6800 must be free)" >&2
exec "${measure[@]}"
