# Cross-compiling for Linux on another processor with one of Debian's cross
# toolchains (g++-TRIPLET) and multiarch libraries of the target
# (libgmp-dev:ARCH): included by the toolchain file of each such target,
# which sets ABUNDIA_CROSS_TRIPLET, CMAKE_SYSTEM_PROCESSOR and
# ABUNDIA_CROSS_EMULATOR (QEMU's user-mode emulator that runs its binaries
# here) first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ABUNDIA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ABUNDIA_CROSS_TRIPLET}-g++)
# Libraries and headers of the target come from /usr/lib/TRIPLET and
# /usr/include/TRIPLET, never from the build machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE ${ABUNDIA_CROSS_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR ${ABUNDIA_CROSS_EMULATOR})
