#!/usr/bin/env bash
# GMP is linked statically, the BOINC API library dynamically: `ldd abundia`
# shows libboinc_api (so this check sees the real dependency list) and no
# libgmp. Exits non-zero on failure.
set -u
bin=${ABUNDIA_BIN:-}
if [ -z "$bin" ] || [ ! -x "$bin" ]; then
  echo "FAIL: ABUNDIA_BIN ('$bin') is not an executable" >&2
  exit 1
fi
if ! deps=$(ldd "$bin" 2>&1); then
  echo "FAIL: ldd $bin failed:" >&2
  echo "$deps" >&2
  exit 1
fi
status=0
if ! grep -q 'libboinc_api' <<<"$deps"; then
  echo "FAIL: ldd shows no libboinc_api, so the dependency list cannot be trusted:" >&2
  status=1
fi
if grep -qi 'libgmp' <<<"$deps"; then
  echo "FAIL: abundia depends on a shared GMP:" >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "$deps" >&2
  exit "$status"
fi
echo "ok: libboinc_api linked dynamically, no shared libgmp"
