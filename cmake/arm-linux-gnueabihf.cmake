# Cross-compiling for Linux on 32-bit ARM (ARMv7 with hardware floating
# point, the grid's arm-unknown-linux-gnueabihf) with Debian's cross
# toolchain (g++-arm-linux-gnueabihf) and multiarch armhf libraries
# (libgmp-dev:armhf). Debian's armhf baseline is ARMv7-A with VFPv3-D16 in
# Thumb-2, which the compiler targets by default.
set(ABUNDIA_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ABUNDIA_CROSS_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)
