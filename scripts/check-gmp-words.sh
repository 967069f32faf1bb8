#!/usr/bin/env bash
# Refuses any call of GMP's *_ui or *_si functions (or their ui_ forms) in
# the worker's sources outside state/gmp_words.h. Those functions take a
# long, which is 32 bits on Windows: a 64-bit prime, bound or counter passed
# to one is cut there without a word, and the Windows build walks another
# region than the Linux one. The helpers of state/gmp_words.h take 64-bit
# words on every system. Every build runs this check before the worker is
# compiled.
#   scripts/check-gmp-words.sh [SOURCE_ROOT]
# Scans every C and C++ file under SOURCE_ROOT except the tests, benchmarks,
# fuzz targets and build directories, which run on Linux only.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
helper=state/gmp_words.h
pattern='\b(__g)?mp[zqf]_([a-z0-9_]+_)?(ui|si)\b|\b(__g)?mp[zqf]_(ui|si)_[a-z0-9_]+\b'

cd "$root"
hits=$(find . \( -path ./tests -o -path ./bench -o -path ./fuzz -o -path './build*' -o -path ./.git \) -prune -o \
         -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' -o -name '*.c' \) -print |
       sed 's|^\./||' | grep -vx "$helper" | sort |
       xargs -r grep -nEH "$pattern" || true)
if [ -n "$hits" ]; then
  echo "GMP's word functions take a long, 32 bits on Windows; use the 64-bit helpers of $helper instead:" >&2
  echo "$hits" >&2
  exit 1
fi
