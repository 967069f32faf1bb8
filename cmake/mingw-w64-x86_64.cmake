# Toolchain for the Windows x86_64 worker, cross-compiled on Debian with
# MinGW-w64 (package g++-mingw-w64-x86-64-win32). Neither the worker nor the
# BOINC libraries use C++ threads (the API library starts its timer thread
# with CreateThread), so the Win32-threads flavour does, and the exe needs no
# winpthread at all. scripts/build-windows-deps.sh builds GMP and BOINC with
# the same compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ABUNDIA_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ABUNDIA_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${ABUNDIA_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${ABUNDIA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ABUNDIA_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ABUNDIA_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Look for libraries and headers only in the cross environment, never in
# the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${ABUNDIA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
