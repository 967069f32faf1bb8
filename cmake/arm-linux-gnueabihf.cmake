# Cross-compiling for Linux on 32-bit ARM (ARMv7 with hardware floating
# point, the grid's arm-unknown-linux-gnueabihf) with Debian's cross
# toolchain (g++-arm-linux-gnueabihf) and multiarch armhf libraries
# (libgmp-dev:armhf). Debian's armhf baseline is ARMv7-A with VFPv3-D16 in
# Thumb-2, which the compiler targets by default.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Libraries and headers of the target come from /usr/lib/arm-linux-gnueabihf
# and /usr/include/arm-linux-gnueabihf, never from the build machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
