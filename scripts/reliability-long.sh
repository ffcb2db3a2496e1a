#!/usr/bin/env bash
# The long reliability run (not part of scripts/test.sh): builds the reliability suite in build/reliability,
# then closes and resumes many downloads at many random points, each round with a fresh seed, and repeats the
# fault and bad-input cases to shake out timing-dependent failures. Prints the seed of every failed round; rerun
# one with MORVEL_RELIABILITY_SEED=<seed> MORVEL_RELIABILITY_INTERRUPTIONS=<points>.
#
# Usage: scripts/reliability-long.sh [rounds, default 20] [interruptions per download, default 6] [fault repeats, default 3]
# Every engine the cases start listens on a free port of its own, so runs do not meet on a port. When
# MORVEL_ENGINE_LOCK names a lock file, every run holds it (flock), so cooperating runs wait for each other.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
points=${2:-6}
repeats=${3:-3}
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

cmake -S . -B build/reliability -G Ninja -DMORVEL_BUILD_UI=OFF -DMORVEL_WERROR=ON >/dev/null
cmake --build build/reliability --target reliability_test -j "$jobs"
suite=build/reliability/tests/reliability/reliability_test
logs=build/reliability/reliability-long
mkdir -p "$logs"

run() {
    if [[ -n "${MORVEL_ENGINE_LOCK:-}" ]]; then
        flock "$MORVEL_ENGINE_LOCK" "$@"
    else
        "$@"
    fi
}

failed=()
for ((round = 1; round <= rounds; round++)); do
    seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
    log="$logs/interruptions-$seed.log"
    if MORVEL_RELIABILITY_SEED=$seed MORVEL_RELIABILITY_INTERRUPTIONS=$points \
        run "$suite" --gtest_filter='Interruptions.*' >"$log" 2>&1; then
        echo "round $round/$rounds: seed $seed passed"
        rm -f "$log"
    else
        echo "round $round/$rounds: seed $seed FAILED (log: $log)"
        failed+=("interruptions seed $seed")
    fi
done

log="$logs/faults.log"
if run "$suite" --gtest_filter='-Interruptions.*' --gtest_repeat="$repeats" >"$log" 2>&1; then
    echo "fault and bad-input cases passed $repeats times"
else
    echo "fault and bad-input cases FAILED (log: $log)"
    failed+=("fault cases")
fi

if ((${#failed[@]})); then
    printf 'failed: %s\n' "${failed[@]}"
    exit 1
fi
echo "== the long reliability run passed: $rounds downloads with $points interruptions each"
