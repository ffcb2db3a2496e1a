#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer, -O1 -g) in build/fuzz and
# runs each for a fixed time on a copy of its committed corpus (fuzz/corpus/<target>), so runs never change the
# tree. Usage: scripts/fuzz.sh [seconds per target, default 20] [target names without "fuzz_"...]
# `scripts/fuzz.sh 600` is the long run. Exits non-zero when any target crashes, leaks or hangs; the failing
# input and the log are kept under build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-20}
shift || true
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

# Largest input per target: big enough for the shapes each surface meets, small enough to stay fast.
declare -A max_len=(
    [websocket_frames]=8192
    [ini_document]=16384
    [package_documents]=16384
    [http_reply]=8192
    [status_record]=8192
    [decimal_u64]=64
)
# Extra options per target. The WebSocket client writes a diagnostic line per connection; -close_fd_mask=2
# silences the target's standard error while libFuzzer keeps its own reports.
declare -A extra=(
    [websocket_frames]="-close_fd_mask=2"
)
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(websocket_frames ini_document package_documents http_reply status_record decimal_u64)
fi

echo "== configure and build the fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DMORVEL_FUZZ=ON -DMORVEL_BUILD_UI=OFF \
    -DMORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz --target "${targets[@]/#/fuzz_}" -j "$jobs"

work=$(mktemp -d "${TMPDIR:-/tmp}/morvel-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
    binary="build/fuzz/fuzz/fuzz_${target}"
    corpus="$work/${target}"
    findings="$root/build/fuzz/findings/${target}"
    mkdir -p "$corpus" "$findings"
    if [[ -d "fuzz/corpus/${target}" ]]; then
        cp -R "fuzz/corpus/${target}/." "$corpus/"
    fi
    echo "== fuzz_${target} for ${seconds} s"
    # Replay the committed corpus first, then search; a hang of 25 s counts as a failure.
    # shellcheck disable=SC2086
    if "$binary" "$corpus" -max_total_time="$seconds" -max_len="${max_len[$target]:-4096}" -timeout=25 \
        -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings/" ${extra[$target]:-} \
        >"$findings/log" 2>&1; then
        grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|Done )' "$findings/log" || true
    else
        echo "!! fuzz_${target} failed; log and input in $findings:"
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written|Base64' "$findings/log" | head -20 || true
        failed+=("$target")
    fi
done

if ((${#failed[@]})); then
    echo "== fuzzing failed: ${failed[*]}"
    exit 1
fi
echo "== all fuzz targets ran ${seconds} s without a finding"
