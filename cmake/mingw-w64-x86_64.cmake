# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the posix-threads flavour, which has
# std::thread and std::mutex). Used for the core, the tests and the GoogleTest build of the dependencies script.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVEL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run under Wine and on machines without the MinGW runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(MORVEL_WINE wine)
if(MORVEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVEL_WINE})
endif()

# The cross-built dependencies (zlib, GoogleTest) are found in the prefixes the build script passes.
if(MORVEL_WINDOWS_DEPS_PREFIXES)
    list(APPEND CMAKE_FIND_ROOT_PATH ${MORVEL_WINDOWS_DEPS_PREFIXES})
endif()
