# shellcheck shell=bash
# The realistic units of the speed benchmark, sourced by bench/worker/compare.sh and
# bench/worker/instructions.sh: work units cut as a real campaign cuts them (upper
# bounds 10^18 to 10^28, slots holding primes beyond the table, few sectors).
# Each entry is a name, "|", and the state file's lines separated by \n (as
# printf reads them).
# shellcheck disable=SC2034  # read by the scripts that source this
speed_units=(
  "1e21 fresh, 3 sectors|1000000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n3\n"
  "1e21 at ..389*30011, 5 sectors|1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n"
  "2.8e18 deep path, 1 sector|2779578568882500000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3242 1 29959\n11381331 1 205782847\n"
  # A fresh 10^28 unit whose workpoint starts 1.5*10^9 below the cap: the
  # first stretch of a unit that would otherwise run for many minutes.
  "1e28 fresh, last 1.5e9 work|10000000000000000000000000000\n0\n100000000000000\n1\n0\n38500000000\n0\n0\n3\n"
  # Two units of the 10^18 walk that stop at the work cap, their first
  # 1.5*10^9 of work: among the twelve largest estimates of a plan of the
  # walk by single sectors, the one this build was furthest ahead of the
  # baseline on and the one it was least ahead on.
  "1e18 at ..11*461 to the cap|1000000000000000000\n0\n100000000000000\n6\n0\n38500000000\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n88 1 461\n"
  "1e18 at ..11*431 to the cap|1000000000000000000\n0\n100000000000000\n6\n0\n38500000000\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n82 1 431\n"
)
