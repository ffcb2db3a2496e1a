// Where this machine keeps its proxy setting, read once for the program (the program object does, at its start).
//
// Linux: the environment (http_proxy, https_proxy, all_proxy, no_proxy, either case) when it names a proxy;
// otherwise the GNOME desktop's setting, read with "gsettings list-recursively org.gnome.system.proxy" when the
// gsettings program is on PATH and a session bus is there (DBUS_SESSION_BUS_ADDRESS, or the bus socket in
// XDG_RUNTIME_DIR); its run is bounded by kDesktopProxyReadLimit. Windows: the environment in the same way,
// otherwise the user's Internet settings: WinHttpGetIEProxyConfigForCurrentUser, and when that gives no fixed
// proxy, the ProxyEnable, ProxyServer and ProxyOverride values (and AutoConfigURL) of the user's Internet Settings
// key.
//
// The environment wins because it is set for this one program by whoever started it, and the engine has always
// followed it by itself: a desktop setting must not override what a user gave one launch.
//
// Blocks for as long as the read takes. Nothing throws; a setting that cannot be read gives no proxy, with a note.
#pragma once

#include <chrono>

#include "platform/proxy_rules.h"

namespace morvel::platform {

inline constexpr std::chrono::milliseconds kDesktopProxyReadLimit{3000};

ProxySettings ReadSystemProxySettings();

} // namespace morvel::platform
