#!/usr/bin/env bash
# The wake-up benchmark (bench/wakeups.py): builds the mirror and the headless runner (Release, build/bench) and
# counts the wake-ups of the program's threads and of its engine, idle, downloading and paused, 30 s each. Runs
# in its own network and PID namespaces where the machine allows it (the engine's port 6800 is fixed). Extra
# arguments go to wakeups.py (for example --build DIR to measure another build, --seconds N). With --window it
# measures the window program instead, on its own Xvfb (Release build with the UI, build/bench-ui).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ " $* " == *" --window "* ]]; then
    build=${MORVEL_BENCH_BUILD_DIR:-$root/build/bench-ui}
    ui=(-DMORVEL_BUILD_UI=ON) targets=(morvel morvel-mirror)
else
    build=${MORVEL_BENCH_BUILD_DIR:-$root/build/bench}
    ui=(-DMORVEL_BUILD_UI=OFF) targets=(morvel-mirror morvel-headless)
fi
if [[ " $* " != *" --build "* ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${ui[@]}" -DMORVEL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target "${targets[@]}" -j "${MORVEL_JOBS:-2}" >/dev/null
    set -- --build "$build" "$@"
fi
measure=(python3 "$root/bench/wakeups.py" "$@")
inner='ip link set lo up 2>/dev/null || true; "$@"'
if unshare --net --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --net --pid --fork --mount-proc bash -c "$inner" bench "${measure[@]}"
elif unshare --user --map-root-user --net --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --user --map-root-user --net --pid --fork --mount-proc bash -c "$inner" bench "${measure[@]}"
fi
echo "bench: no namespaces here; running beside the machine's own processes (port 6800 must be free)" >&2
exec "${measure[@]}"
