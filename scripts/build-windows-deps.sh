#!/usr/bin/env bash
# Builds what the Windows build needs from Debian's sources with the MinGW-w64 cross compilers: zlib, libsodium
# (static), the engine (aria2c.exe, statically linked, with its own Windows TLS) and GoogleTest. Each result is
# cached outside the clone under a folder named by its source version and a hash of its build recipe, so a second
# run reuses it and a fresh machine builds it. Prints the install folders as shell assignments on its last lines.
#
#   MORVEL_WINDOWS_DEPS   cache folder (default /var/cache/morvel-windows-deps)
#   MORVEL_DEPS_JOBS      parallel jobs (default 2)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${MORVEL_WINDOWS_DEPS:-/var/cache/morvel-windows-deps}
jobs=${MORVEL_DEPS_JOBS:-2}
host=x86_64-w64-mingw32
cc=${host}-gcc-posix
cxx=${host}-g++-posix
toolchain=$root/cmake/mingw-w64-x86_64.cmake

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

log() { echo "== windows deps: $*" >&2; }

mkdir -p "$cache" 2>/dev/null || { "${sudo_cmd[@]}" mkdir -p "$cache" && "${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$cache"; }
exec 9>"$cache/.lock"
flock 9

# The build folder of the dependency being built; a failed build leaves nothing behind.
work=
trap 'if [ -n "$work" ]; then rm -rf "$work"; fi' EXIT

compiler_id=$($cxx --version | head -1)

# Adds deb-src entries for the Debian suites already configured for binaries, then refreshes the lists.
ensure_deb_src() {
    if apt-get source --print-uris -qq zlib >/dev/null 2>&1; then return; fi
    local list=/etc/apt/sources.list.d/morvel-deb-src.sources
    log "adding Debian source entries in $list"
    local tmp
    tmp=$(mktemp)
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$tmp"
    else
        list=/etc/apt/sources.list.d/morvel-deb-src.list
        grep -h '^deb .*debian' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed 's/^deb /deb-src /' >"$tmp"
    fi
    "${sudo_cmd[@]}" install -m 644 "$tmp" "$list"
    rm -f "$tmp"
    "${sudo_cmd[@]}" apt-get update -qq
}

# The Debian source version apt would fetch for a source package spec (name or name/suite), e.g. 1.36.0-1.
source_version() {
    apt-get source --print-uris -qq "$1" 2>/dev/null | sed -n "s/.* ${1%%/*}_\([^ ]*\)\.dsc .*/\1/p" | head -1
}

# The spec to fetch a source package by: its default candidate first, then the same name from each Debian suite
# (a mirror may lack the newest candidate's source). Picks one whose build is cached if there is one.
# Usage: pick_source NAME CACHE_PREFIX_PATTERN (with @V@ standing for the version); prints "spec version".
suites() { apt-get indextargets --format '$(RELEASE)' 'Identifier: Sources' 2>/dev/null | sort -u; }
pick_source() {
    local name=$1 pattern=$2 spec version specs=("$1")
    mapfile -t -O 1 specs < <(suites | sed "s|^|$name/|")
    for spec in "${specs[@]}"; do
        version=$(source_version "$spec" || true)
        if [ -n "$version" ] && [ -e "${pattern//@V@/$version}" ]; then
            echo "$spec $version"
            return
        fi
    done
    for spec in "${specs[@]}"; do
        version=$(source_version "$spec" || true)
        [ -n "$version" ] || continue
        local probe
        probe=$(mktemp -d)
        if (cd "$probe" && apt-get source --download-only -qq "$spec" >/dev/null 2>&1); then
            rm -rf "$probe"
            echo "$spec $version"
            return
        fi
        rm -rf "$probe"
    done
    echo "no source package for $name could be fetched" >&2
    return 1
}

recipe_hash() { printf '%s\n' "$compiler_id" "$@" | sha256sum | cut -c1-12; }

# Unpacks a Debian source package (fetching it if needed) into the current folder; prints the unpacked folder.
fetch_source() {
    apt-get source -qq "$1" >/dev/null 2>&1 || apt-get source "$1" >&2 || return 1
    local dir
    dir=$(find . -maxdepth 1 -mindepth 1 -type d -name "${1%%/*}-*" | head -1)
    [ -n "$dir" ] || return 1
    echo "$dir"
}

# Runs `command...` with its output in the log file `log`; on failure shows the log's tail and fails.
logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 || {
        tail -60 "$log" >&2
        return 1
    }
}

# Builds one dependency into the cache folder `prefix`: `recipe` (a function) runs in a fresh build folder,
# $work, and installs into $work/out; only a finished build takes the cache's place. Call it as a command of its
# own (not after || or &&), or `set -e` would not stop a failing recipe.
build_into() {
    local prefix=$1 what=$2 recipe=$3 start=$SECONDS
    log "building $what"
    work=$(mktemp -d)
    # A plain command, so that `set -e` holds inside the recipe: its first failing step ends the script.
    (
        cd "$work"
        "$recipe"
    )
    rm -rf "$prefix"
    mv "$work/out" "$prefix"
    rm -rf "$work"
    work=
    log "$what built in $((SECONDS - start)) s"
}

ensure_deb_src

# ---- zlib
zlib_options="configure --static"
zlib_key=$(recipe_hash "$zlib_options")
read -r zlib_spec zlib_version < <(pick_source zlib "$cache/zlib-@V@-$zlib_key/lib/libz.a")
[ -n "${zlib_version:-}" ] || exit 1
zlib_prefix=$cache/zlib-$zlib_version-$zlib_key
zlib_recipe() {
    local src
    src=$(fetch_source "$zlib_spec")
    cd "$src"
    CHOST=$host CC="$cc" ./configure --static --prefix="$work/out" >/dev/null
    nice make -s -j"$jobs" libz.a >&2
    mkdir -p "$work/out/lib" "$work/out/include"
    cp libz.a "$work/out/lib/"
    cp zlib.h zconf.h "$work/out/include/"
    mkdir -p "$work/out/lib/pkgconfig"
    printf '%s\n' "prefix=$zlib_prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' \
        'Name: zlib' 'Description: zlib compression library' "Version: ${zlib_version%%-*}" \
        'Libs: -L${libdir} -lz' 'Cflags: -I${includedir}' >"$work/out/lib/pkgconfig/zlib.pc"
}
if [ ! -f "$zlib_prefix/lib/libz.a" ]; then build_into "$zlib_prefix" "zlib $zlib_version" zlib_recipe; fi

# ---- libsodium: the package list's signature and the files' digests. Static only; no stack protector, which
# would make every program linking it need libssp as well.
sodium_options=(--host=$host --disable-shared --enable-static --disable-ssp --disable-dependency-tracking)
sodium_key=$(recipe_hash "${sodium_options[*]}")
read -r sodium_spec sodium_version < <(pick_source libsodium "$cache/libsodium-@V@-$sodium_key/lib/libsodium.a")
[ -n "${sodium_version:-}" ] || exit 1
sodium_prefix=$cache/libsodium-$sodium_version-$sodium_key
sodium_recipe() {
    local src
    src=$(fetch_source "$sodium_spec")
    cd "$src"
    # Debian's source is the release tag without a generated configure; Debian's build runs autoreconf too.
    logged "$work/autoreconf.log" autoreconf -fi
    logged "$work/configure.log" ./configure "${sodium_options[@]}" CC="$cc" --prefix="$work/out"
    logged "$work/make.log" nice make -j"$jobs"
    logged "$work/install.log" make install
    # Only the library, its headers and its licence: libtool's files name the build folder.
    rm -rf "$work/out/lib/pkgconfig" "$work/out/lib"/*.la
    mkdir -p "$work/out/share/doc/libsodium"
    cp LICENSE "$work/out/share/doc/libsodium/" 2>/dev/null || true
    cp debian/copyright "$work/out/share/doc/libsodium/" 2>/dev/null || true
}
if [ ! -f "$sodium_prefix/lib/libsodium.a" ]; then
    build_into "$sodium_prefix" "libsodium $sodium_version" sodium_recipe
fi

# ---- aria2: the engine, with Windows' own TLS and the zlib above (for gzip-encoded answers, as Debian's own
# engine has it) and no other library, linked statically. It carries a load configuration whose dependent load
# flags keep the loader to the system folder for its imports (scripts/windows/engine_load_config.c); this linker
# cannot write one, so the program's header is pointed at it after the link, then the symbols are stripped.
aria2_options=(
    --host=$host --disable-nls --with-wintls --without-gnutls --without-openssl --without-sqlite3
    --without-libxml2 --without-libexpat --without-libcares --with-libz --without-libssh2 --without-libgmp
    --without-libnettle --without-libgcrypt --without-jemalloc --without-tcmalloc --disable-bittorrent
    --disable-metalink ARIA2_STATIC=yes
)
aria2_ldflags="-static -static-libgcc -static-libstdc++"
aria2_load_config=$root/scripts/windows/engine_load_config.c
aria2_set_load_config=$root/scripts/windows/set_load_config.py
aria2_key=$(recipe_hash "${aria2_options[*]}" "$aria2_ldflags" "array-include" "$zlib_prefix" \
    "$(cat "$aria2_load_config" "$aria2_set_load_config" | sha256sum)")
read -r aria2_spec aria2_version < <(pick_source aria2 "$cache/aria2-@V@-$aria2_key/bin/aria2c.exe")
[ -n "${aria2_version:-}" ] || exit 1
aria2_prefix=$cache/aria2-$aria2_version-$aria2_key
aria2_recipe() {
    local src
    src=$(fetch_source "$aria2_spec")
    cd "$src"
    # GCC 12's headers no longer bring in std::array here.
    if ! grep -q '#include <array>' src/WinTLSSession.h; then
        sed -i '0,/^#include </s//#include <array>\n#include </' src/WinTLSSession.h
    fi
    # Host libraries must never be found for the Windows build: pkg-config sees only the cross-built zlib.
    "$cc" -O2 -c "$aria2_load_config" -o "$work/load_config.o"
    PKG_CONFIG_LIBDIR="$zlib_prefix/lib/pkgconfig" PKG_CONFIG_PATH="" logged "$work/configure.log" \
        ./configure "${aria2_options[@]}" CC="$cc" CXX="$cxx" LDFLAGS="$aria2_ldflags" --prefix="$work/out"
    # Into the program's link alone (libtool refuses plain objects in its libraries).
    logged "$work/make.log" nice make -j"$jobs" "aria2c_LDADD=\$(LDADD) $work/load_config.o"
    local address base
    address=$(${host}-nm src/aria2c.exe | awk '$3 == "_load_config_used" { print $1 }')
    base=$(${host}-objdump -p src/aria2c.exe | awk '$1 == "ImageBase" { print $2 }')
    [ -n "$address" ] && [ -n "$base" ] || { echo "aria2c.exe has no load configuration" >&2; return 1; }
    ${host}-strip src/aria2c.exe
    # 0x800: LOAD_LIBRARY_SEARCH_SYSTEM32.
    python3 "$aria2_set_load_config" src/aria2c.exe "$(printf '%x' $((0x$address - 0x$base)))" 800
    mkdir -p "$work/out/bin" "$work/out/share/doc/aria2"
    cp src/aria2c.exe "$work/out/bin/"
    cp COPYING "$work/out/share/doc/aria2/" 2>/dev/null || true
    cp debian/copyright "$work/out/share/doc/aria2/" 2>/dev/null || true
}
if [ ! -f "$aria2_prefix/bin/aria2c.exe" ]; then
    build_into "$aria2_prefix" "aria2 $aria2_version" aria2_recipe
fi

# ---- GoogleTest from the googletest package's sources.
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest_options="-DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF"
gtest_prefix=$cache/googletest-$gtest_version-$(recipe_hash "$gtest_options" "$(sha256sum <"$toolchain")")
gtest_recipe() {
    # shellcheck disable=SC2086
    cmake -S /usr/src/googletest -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$work/out" $gtest_options >/dev/null
    nice cmake --build "$work/build" -j "$jobs" >/dev/null
    cmake --install "$work/build" >/dev/null
    # CMake's package files name the folder they were installed into; make them name the cache.
    grep -rl "$work/out" "$work/out" 2>/dev/null | xargs -r sed -i "s|$work/out|$gtest_prefix|g"
}
if [ ! -f "$gtest_prefix/lib/libgtest.a" ]; then
    build_into "$gtest_prefix" "GoogleTest $gtest_version" gtest_recipe
fi

echo "MORVEL_WIN_ZLIB=$zlib_prefix"
echo "MORVEL_WIN_SODIUM=$sodium_prefix"
echo "MORVEL_WIN_ARIA2=$aria2_prefix"
echo "MORVEL_WIN_GTEST=$gtest_prefix"
