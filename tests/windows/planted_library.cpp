// A library placed beside the Windows test programs, as a planted DLL would lie beside a program: the platform
// suite checks that once the search is limited to the system folder, loading it by name no longer finds it.
#include <windows.h>

extern "C" __declspec(dllexport) int MorvelPlantedLibrary() {
    return 1;
}
