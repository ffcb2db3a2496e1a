#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks formatting, builds the program and the tests with
# warnings as errors, runs every test (windows on a virtual display), then runs the Qt-free core tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer, runs clang-tidy over the core, runs the threaded engine,
# controller and reliability tests under ThreadSanitizer, gives each libFuzzer target a short run on its corpus,
# and last builds the Windows core with its tests and engine (dependencies cached outside the clone) and runs
# those tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# Runs ctest in a build folder with the given arguments and keeps its closing counts for the final line.
run_ctest() {
    local dir=$1
    shift
    (cd "$dir" && "$@") | tee -a "$summary"
    return "${PIPESTATUS[0]}"
}

scripts/install-deps.sh

echo "== format check"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
if ((${#sources[@]})); then
    clang-format --dry-run --Werror "${sources[@]}"
fi

echo "== build"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"

echo "== tests"
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
run_ctest build/test xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j "$jobs" --timeout 600

echo "== core tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVEL_BUILD_UI=OFF \
    -DMORVEL_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j "$jobs"
run_ctest build/asan ctest --output-on-failure -j "$jobs" -L core --timeout 600

echo "== clang-tidy over the core folders and ui/common"
# The ASan build's compile database; the committed .clang-tidy turns every warning into a failure.
tidy_started=$SECONDS
tidy_root=$(printf '%s' "$root" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
if ! tidy_output=$(run-clang-tidy -quiet -j "$jobs" -p build/asan \
    "^${tidy_root}/(app|platform|log|engine|controller|crypto|reporting|settings|program|ui/common)/" 2>&1); then
    grep -v '^clang-tidy' <<<"$tidy_output"
    exit 1
fi
echo "clang-tidy: no warnings ($((SECONDS - tidy_started)) s)"

echo "== threaded engine tests under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVEL_BUILD_UI=OFF -DMORVEL_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_ctest build/tsan ctest --output-on-failure -j "$jobs" -L threads --timeout 600

echo "== fuzz targets, each for a short fixed time on its committed corpus"
scripts/fuzz.sh 15

echo "== Windows core tests under Wine"
MORVEL_MIRROR="$root/build/test/tools/mirror/morvel-mirror" scripts/test-windows.sh | tee -a "$summary"

echo "== all test stages passed in ${root}"
total=$(($(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$summary" | paste -sd+)))
echo "Tests: ${total} passed, 0 failed"
