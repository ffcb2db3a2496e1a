# Sourced by the scripts that run the Windows programs under Wine (scripts/test-windows.sh, the Windows demo):
# a fresh Wine prefix of a Chinese Windows and a local package mirror serving a signed package, in temporary
# folders of this run.
#
#   wine_session_mirror_tool BUILD           # builds the native mirror beside BUILD, prints its path
#   wine_session_start                       # WINEPREFIX, LOCPATH; sets $prefix $locales $package $keys
#   wine_session_mirror MIRROR SIZE FILES RATE INSTALLER   # sets $mirror_pid $mirror_url $mirror_port $package_key
#                                            # (the installer signed as $installer_publisher)
#   wine_session_release_setup BUILD         # the setup program of a release build for this mirror; sets $setup
#   wine_session_netns                       # a fresh network namespace (root); sets $netns_pid, `inside` runs
#                                            # a command in it
#   wine_session_netns_end                   # ends it and what was started in it (also done by the cleanup)
#   wine_session_cleanup                     # for the caller's EXIT trap
#
# `chinese` runs a command in the Chinese locale (Wine takes its code page, GBK 936, from it).

prefix=
locales=
package=
keys=
mirror_pid=
mirror_url=
mirror_port=
package_key=
setup=
netns_pid=
inside=()
chinese=(env LC_ALL=zh_CN.UTF-8)
# The name the installer's code signature carries, and the release build checks (a CJK name, as a Chinese
# publisher's would be).
installer_publisher="Kestrune 测试发行"

wine_session_mirror_tool() {
    local build=$1 log
    log=$(mktemp)
    # The build's output only when it fails: the caller takes the path from standard output.
    if ! { cmake -S . -B "$build-mirror" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_BUILD_UI=OFF \
        -DMORVEL_BUILD_TESTS=OFF && cmake --build "$build-mirror" -j "${MORVEL_DEPS_JOBS:-2}" --target morvel-mirror; } \
        >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "the mirror tool did not build" >&2
        return 1
    fi
    rm -f "$log"
    echo "$build-mirror/tools/mirror/morvel-mirror"
}

wine_session_start() {
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/morvel-wine.XXXXXX")
    locales=$(mktemp -d "${TMPDIR:-/tmp}/morvel-locale.XXXXXX")
    package=$(mktemp -d "${TMPDIR:-/tmp}/morvel-mirror.XXXXXX")
    # The run's key pairs, outside what the mirror serves (mode 0700, as mktemp makes it).
    keys=$(mktemp -d "${TMPDIR:-/tmp}/morvel-keys.XXXXXX")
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

# Signs the program FROM into TO with a publisher certificate of a test root made for this run (the root goes
# into no store: Wine's WinVerifyTrust takes the signature without it).
wine_session_sign_installer() {
    local from=$1 to=$2
    {
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/root.key" -out "$keys/root.pem" -days 2 \
            -subj "/CN=Morvel test root" -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign" &&
            openssl req -newkey rsa:2048 -nodes -utf8 -keyout "$keys/publisher.key" -out "$keys/publisher.csr" \
                -subj "/CN=$installer_publisher" &&
            printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
                >"$keys/publisher.ext" &&
            openssl x509 -req -in "$keys/publisher.csr" -CA "$keys/root.pem" -CAkey "$keys/root.key" \
                -CAcreateserial -days 2 -extfile "$keys/publisher.ext" -out "$keys/publisher.pem" &&
            osslsigncode sign -certs "$keys/publisher.pem" -key "$keys/publisher.key" -n "Morvel installer" \
                -in "$from" -out "$to"
    } >"$keys/sign.out" 2>&1 || { cat "$keys/sign.out"; echo "the installer could not be signed"; return 1; }
}

# Generates the package (the installer is the given program, signed for the release build's publisher check),
# makes the run's key pair and serves the package signed with it natively on loopback, on a port of its choosing.
wine_session_mirror() {
    local tool=$1 size=$2 files=$3 rate=$4 installer=$5
    wine_session_sign_installer "$installer" "$keys/installer.exe"
    "$tool" generate --root "$package" --size "$size" --files "$files" --installer "$keys/installer.exe" >/dev/null
    "$tool" keygen --secret-key "$keys/package.key" --public-key "$keys/package.pub" >/dev/null
    package_key=$(head -1 "$keys/package.pub")
    "$tool" serve --root "$package" --key "$keys/package.key" --port-file "$package/port" --rate "$rate" \
        >"$package/serve.out" 2>&1 &
    mirror_pid=$!
    for _ in $(seq 100); do [ -s "$package/port" ] && break; sleep 0.1; done
    [ -s "$package/port" ] || { cat "$package/serve.out"; return 1; }
    mirror_port=$(head -1 "$package/port")
    mirror_url="http://127.0.0.1:$mirror_port"
}

# A release build in BUILD-release: packaging on (so no run-time overrides), the run's public key, the installer's
# publisher and this mirror's endpoints compiled in, and only the setup program and what it holds built.
wine_session_release_setup() {
    local build=$1
    MORVEL_WINDOWS_BUILD=$build-release scripts/build-windows.sh -DMORVEL_PACKAGING=ON -DMORVEL_BUILD_TESTS=OFF \
        -DMORVEL_PACKAGE_PUBLIC_KEY="$package_key" -DMORVEL_INSTALLER_PUBLISHER="$installer_publisher" \
        -DMORVEL_PACKAGE_LIST_URL="$mirror_url/qd_setup.exe.data" \
        -DMORVEL_PLAN_SERVER="$mirror_url" -DMORVEL_STATISTICS_HOST="127.0.0.1:$mirror_port" \
        -DMORVEL_REPORT_ADDRESS=127.0.0.1 -DMORVEL_ALT_DOWNLOADS_URL="$mirror_url/download/" \
        --target morvel-setup || return 1
    setup=$build-release/morvel-setup-$(sed -n 's/^project(morvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt).exe
    [ -f "$setup" ] || { echo "the release build made no $setup"; return 1; }
}

# Wine's sockets belong to its wineserver, not to the program that asks for them: for Wine programs to reach the
# namespace's network, the session's wineserver must have ended and the first Wine program started in the namespace
# starts a new one there (the prefix and its socket file stay the same).
wine_session_netns() {
    unshare --net sleep infinity &
    netns_pid=$!
    local own
    own=$(readlink /proc/self/ns/net)
    for _ in $(seq 100); do
        [ "$(readlink "/proc/$netns_pid/ns/net" 2>/dev/null)" != "$own" ] && break
        sleep 0.05
    done
    [ "$(readlink "/proc/$netns_pid/ns/net" 2>/dev/null)" != "$own" ] || { echo "no network namespace"; return 1; }
    inside=(nsenter "--net=/proc/$netns_pid/ns/net" --)
    "${inside[@]}" ip link set lo up
}

wine_session_netns_end() {
    [ -n "$netns_pid" ] || return 0
    # Whatever is still running in the namespace (the wineserver there among them) was started by this run.
    local ns p pids=()
    ns=$(readlink "/proc/$netns_pid/ns/net" 2>/dev/null || true)
    for p in /proc/[0-9]*; do
        [ -n "$ns" ] && [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$ns" ] && pids+=("${p#/proc/}")
    done
    if ((${#pids[@]})); then kill "${pids[@]}" 2>/dev/null || true; fi
    wait "$netns_pid" 2>/dev/null || true
    netns_pid=
    inside=()
}

wine_session_cleanup() {
    wine_session_netns_end
    wineserver -k 2>/dev/null || true
    if [ -n "$mirror_pid" ]; then kill "$mirror_pid" 2>/dev/null || true; fi
    rm -rf ${prefix:+"$prefix"} ${locales:+"$locales"} ${package:+"$package"} ${keys:+"$keys"}
}
