#!/usr/bin/env bash
# The word check in the Windows build: the shared cases
# (tests/support/word_check.sh) with the MinGW-w64 cross compiler and the
# GMP built for it.
set -u
deps=$(sed -n 's/^ABUNDIA_WINDOWS_DEPS:PATH=//p' "${ABUNDIA_WINDOWS_BUILD:?}/CMakeCache.txt")
exec bash "${ABUNDIA_SOURCE_DIR:?}/tests/support/word_check.sh" x86_64-w64-mingw32-g++-win32 "$deps/gmp/include"
