# Sourced by the scripts that run the Windows programs under Wine (scripts/test-windows.sh, the Windows demo):
# a fresh Wine prefix of a Chinese Windows and a local package mirror, in temporary folders of this run.
#
#   wine_session_mirror_tool BUILD           # builds the native mirror beside BUILD, prints its path
#   wine_session_start                       # WINEPREFIX, LOCPATH; sets $prefix $locales $package
#   wine_session_mirror MIRROR SIZE FILES RATE INSTALLER   # sets $mirror_pid $mirror_url
#   wine_session_cleanup                     # for the caller's EXIT trap
#
# `chinese` runs a command in the Chinese locale (Wine takes its code page, GBK 936, from it).

prefix=
locales=
package=
mirror_pid=
mirror_url=
chinese=(env LC_ALL=zh_CN.UTF-8)

wine_session_mirror_tool() {
    local build=$1
    cmake -S . -B "$build-mirror" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_BUILD_UI=OFF \
        -DMORVEL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build-mirror" -j "${MORVEL_DEPS_JOBS:-2}" --target morvel-mirror >/dev/null
    echo "$build-mirror/tools/mirror/morvel-mirror"
}

wine_session_start() {
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/morvel-wine.XXXXXX")
    locales=$(mktemp -d "${TMPDIR:-/tmp}/morvel-locale.XXXXXX")
    package=$(mktemp -d "${TMPDIR:-/tmp}/morvel-mirror.XXXXXX")
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
    # The same with or without the user's display: what needs one gets a virtual display of its own.
    unset DISPLAY WAYLAND_DISPLAY
    # The locale is compiled into a folder of this run (LOCPATH), so the machine's own locales stay as they are;
    # it is UTF-8 on the Linux side, so file names with any character still reach the disk.
    localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" 2>/dev/null || [ -d "$locales/zh_CN.UTF-8" ]
    export LOCPATH=$locales
    "${chinese[@]}" wineboot -i >/dev/null 2>&1
    wineserver -w
}

# Generates the package (the installer is the given program) and serves it natively on loopback.
wine_session_mirror() {
    local tool=$1 size=$2 files=$3 rate=$4 installer=$5
    "$tool" generate --root "$package" --size "$size" --files "$files" --installer "$installer" >/dev/null
    "$tool" serve --root "$package" --port-file "$package/port" --rate "$rate" >"$package/serve.out" 2>&1 &
    mirror_pid=$!
    for _ in $(seq 100); do [ -s "$package/port" ] && break; sleep 0.1; done
    [ -s "$package/port" ] || { cat "$package/serve.out"; return 1; }
    mirror_url="http://127.0.0.1:$(head -1 "$package/port")"
}

wine_session_cleanup() {
    wineserver -k 2>/dev/null || true
    if [ -n "$mirror_pid" ]; then kill "$mirror_pid" 2>/dev/null || true; fi
    rm -rf ${prefix:+"$prefix"} ${locales:+"$locales"} ${package:+"$package"}
}
