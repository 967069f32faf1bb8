#!/usr/bin/env bash
# The Windows exe under Wine and the Linux binary, each in a directory of its
# own with the same work unit, end with the same exit status and leave the
# same result.txt and err.txt, byte for byte: the whole-unit reference units,
# the realistic units far up the range whose primes, bounds and counters pass
# 2^32, a findings file with bytes a text-mode read would change, and the
# failures of a missing or malformed work unit.
source "$(dirname "$0")/support.sh"

# name|inp.txt|err.txt present before the run (printf formats; - for none)
cases=(
  # the whole-unit reference units
  "WholeWalkTo10e9|1000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n4000000000\n|-"
  "WindowAbove5e9WithAbundanceBound10e6|10000000000\n5000000000\n1000000\n1\n0\n0\n0\n0\n4000000000\n|-"
  "AbundanceBoundZero|1000000000\n0\n0\n1\n0\n0\n0\n0\n4000000000\n|-"
  "FiveSectorCountdownTo3e9|3000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n|-"
  "ResumedAt3Cubed5|10000000000\n0\n100000000000000\n3\n0\n0\n0\n0\n4000000000\n1 3 3\n2 1 5\n|-"
  "ThreeSectorsTo10e13|10000000000000\n0\n1000000\n1\n0\n0\n0\n0\n3\n|-"
  # the units shared with the 32-bit ARM build: values past 2^32, findings, failures
  "${cross_build_cases[@]}"
)

compare_cases "$linux_bin" "$windows_exe" windows "${cases[@]}"
end_test
