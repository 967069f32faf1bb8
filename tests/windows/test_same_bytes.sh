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
  # a campaign's units: fresh at 10^21; from a path at 10^21 with counters
  # past 2^32 after the run; a deep one whose last slot holds a prime beyond
  # the table
  "Fresh10e21ThreeSectors|1000000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n3\n|-"
  "Path10e21FiveSectors|1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n|-"
  "DeepPathBeyondTheTable|2779578568882500000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3242 1 29959\n11381331 1 205782847\n|-"
  # findings copied into the result as they are: a CR before a line feed and
  # a Ctrl-Z, which a text-mode read would drop or take for the end
  "FindingsWithCrAndCtrlZ|1000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n|945 is WEIRD ODD!!!\r\n\x1a1575 is WEIRD ODD!!!\n"
  # failures
  "SlotPrimeNotAPrime|10000000000\n0\n100000000000000\n2\n0\n0\n0\n0\n5\n1 1 9\n|-"
  "NoWorkUnit|-|-"
)

for c in "${cases[@]}"; do
  IFS='|' read -r name input findings <<<"$c"
  linux_dir=$(new_dir "$name/linux")
  windows_dir=$(new_dir "$name/windows")
  for d in "$linux_dir" "$windows_dir"; do
    [ "$input" = - ] || printf "$input" >"$d/inp.txt"
    [ "$findings" = - ] || printf "$findings" >"$d/err.txt"
  done
  linux_status=$(run_in "$linux_bin" "$linux_dir")
  windows_status=$(run_in "$windows_exe" "$windows_dir")
  [ "$linux_status" = "$windows_status" ] || fail "$name: exit status $windows_status under Wine, $linux_status on Linux"
  same_file "$name" result.txt "$linux_dir" "$windows_dir"
  same_file "$name" err.txt "$linux_dir" "$windows_dir"
  echo "$name: exit status $windows_status under Wine, $linux_status on Linux"
done
end_test
