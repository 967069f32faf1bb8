#!/usr/bin/env bash
# The word check in the 32-bit ARM build, whose long has 32 bits as on
# Windows: the shared cases (tests/support/word_check.sh) with Debian's armhf
# cross compiler and armhf GMP.
set -u
exec bash "${ABUNDIA_SOURCE_DIR:?}/tests/support/word_check.sh" arm-linux-gnueabihf-g++ /usr/include/arm-linux-gnueabihf
