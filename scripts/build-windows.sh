#!/usr/bin/env bash
# The Windows build in one command: builds (or reuses) the cross-built dependencies, then the Qt-free core,
# its Windows tests and the Windows engine with the MinGW-w64 cross compiler. The .exe files land in
# build/windows/bin (override the folder with MORVEL_WINDOWS_BUILD).
#
#   scripts/build-windows.sh [-DNAME=VALUE ...] [extra cmake --build arguments, e.g. --target morvel_platform_win_test]
#
# Leading -D arguments go to the configure step: a release build, for one, takes -DMORVEL_PACKAGING=ON with its key
# and endpoints and builds --target morvel-setup, the setup program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${MORVEL_WINDOWS_BUILD:-$root/build/windows}
jobs=${MORVEL_DEPS_JOBS:-2}
configure=()
while (($#)) && [[ $1 == -D* ]]; do
    configure+=("$1")
    shift
done

deps=$(scripts/build-windows-deps.sh | grep '^MORVEL_WIN_')
eval "$deps"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    "-DMORVEL_WINDOWS_DEPS_PREFIXES=$MORVEL_WIN_ZLIB;$MORVEL_WIN_GTEST" \
    -DMORVEL_WINDOWS_SODIUM="$MORVEL_WIN_SODIUM" -DMORVEL_WINDOWS_ENGINE="$MORVEL_WIN_ARIA2/bin/aria2c.exe" \
    "${configure[@]}" >/dev/null
cmake --build "$build" -j "$jobs" "$@"

echo "Windows programs: $build/bin"
