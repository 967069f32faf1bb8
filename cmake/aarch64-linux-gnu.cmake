# Cross-compiling for Linux on aarch64 with Debian's cross toolchain
# (g++-aarch64-linux-gnu) and multiarch arm64 libraries (libgmp-dev:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and headers of the target come from /usr/lib/aarch64-linux-gnu
# and /usr/include/aarch64-linux-gnu, never from the build machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
