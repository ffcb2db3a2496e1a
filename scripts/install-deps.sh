#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need, only when some are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format clang clang-tidy libclang-rt-14-dev
    libgtest-dev googletest zlib1g-dev uuid-dev nlohmann-json3-dev libcpp-httplib-dev libsodium-dev libsystemd-dev
    aria2 nginx-light openssl ca-certificates dbus-daemon tinyproxy-bin nftables libglib2.0-bin gsettings-desktop-schemas
    qt6-base-dev qt6-webengine-dev libgl-dev
    qt6-translations-l10n
    xvfb xauth xdotool x11-utils x11-apps fonts-noto-cjk at-spi2-core libatspi2.0-dev
    xdg-utils openbox python3 dunst
    g++-mingw-w64-x86-64-posix wine wine64 nsis osslsigncode dpkg-dev locales iproute2 autoconf automake libtool
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
