/* Linked into the Windows engine: its load configuration, whose dependent load flags make the loader look for the
 * engine's own imports in the system folder alone, never beside the engine or in the current folder. The GNU
 * linker of Debian 12 (binutils 2.40) neither fills in the load configuration directory nor knows
 * --dependent-load-flag, so scripts/windows/set_load_config.py points the directory at this structure after the
 * link. */
#include <stddef.h>
#include <windows.h>

/* The header names the field after the load flags by its older name, Reserved1. */
_Static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1) == 0x4E, "DependentLoadFlags moved");

__attribute__((used)) const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = {
    .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64),
    .Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
