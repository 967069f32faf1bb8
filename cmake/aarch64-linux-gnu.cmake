# Cross-compiling for Linux on aarch64 with Debian's cross toolchain
# (g++-aarch64-linux-gnu) and multiarch arm64 libraries (libgmp-dev:arm64).
set(ABUNDIA_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ABUNDIA_CROSS_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)
