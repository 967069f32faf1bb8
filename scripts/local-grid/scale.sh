#!/usr/bin/env bash
# The scale run of the local grid (scripts/local-grid.sh scale): many stock
# clients on bad networks against one server, and what the server does under
# them.
#
#   scripts/local-grid.sh scale [--hosts N] [--seed S] [--minutes M]
#
# The whole server (MariaDB, Apache, BOINC's daemons, the ledger's scripts)
# runs in a network namespace of the run's own, on a bridge with no way out
# of it; each of the N hosts is a stock client in a namespace of its own,
# linked to that bridge by a veth pair. Drawn from the seed (printed first,
# so that a run can be repeated):
#   - a share of the links delay both ways, with jitter (a per-host bridge,
#     two taps, vde_switch and wirefilter between them: this kernel has no
#     netem);
#   - a share lose packets both ways (nftables in the host's namespace);
#   - a tenth of the hosts are cut off for minutes and then come back
#     (nftables drops everything but loopback);
#   - a share join late, and a share leave for good while they hold tasks
#     (their tasks pass their deadline and go to other hosts).
# Units are one sector each of walks small enough that a host computes most
# in a few hundredths of a second, so that the result rate is the server's
# and the clients' own; the campaign is given another whole walk whenever
# the last is planned. After M minutes of load the faults end, no walk is
# added, and the run waits for the last walk's units and the last results
# (at most two deadlines and a few minutes).
#
# Every SCALE_PERIOD seconds it records the backlogs (unsent results, units
# waiting for the validator, units waiting for the assimilator, findings
# waiting for verification), the results received and the ledger's size in
# GRID_DIR/scale/samples.tsv, and draws them (GRID_DIR/scale/backlogs.png).
# Over the load after its first sixth it measures the results per second,
# the server's CPU per result by daemon and script, and the ledger's bytes
# per result (GRID_DIR/scale/figures.txt). MariaDB, should it die, is
# started again, as a service manager would, and counted. Once a host has
# left, one of its units is left as the transitioner's race with the
# scheduler leaves one, for the server's own periodic task to hand back
# (checked). Then it
# checks the campaign as the chaos run does, checks that nothing left the run's
# bridge (nftables counters of any packet not between two of its
# addresses, and no route out of any of its namespaces), takes everything
# down, checks that no process and no namespace of the run is left, and
# prints one line:
#   hosts N, results R, results per second X, peak backlogs unsent U, validation V,
#   assimilation A, verification F, units done D, gaps G, findings lost L,
#   totals equal standalone: yes|no
# It ends non-zero unless every unit planned is done, G = 0, L = 0, the
# totals equal standalone runs, and nothing left the bridge or was left
# running.
#
# Run on its own or as scripts/local-grid.sh scale; the grid's functions
# come from lib.sh beside it. Settings
# (environment), beside the grid's own:
#   GRID_SCALE_DEADLINE  the units' delay bound in seconds (default 300)
#   GRID_SCALE_PERIOD    seconds between samples (default 5)
#   GRID_SCALE_CUT       the longest cut-off, in seconds (default 240)
#   GRID_SCALE_CPUS      CPUs of each host (default 4)
#   GRID_SCALE_WALK      the campaign's walks go to 10^GRID_SCALE_WALK
#                        (default 12 for fewer than 20 hosts, else 13)

set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/./lib.sh"
# shellcheck source=inspect.sh
. "$root/scripts/local-grid/inspect.sh"

SCALE_SUBNET=10.77.0.0/16
SCALE_SERVER_IP=10.77.0.1
SCALE_BRIDGE=scale0
# A host's CPUs: its tasks sleep more than they compute (the application's
# two seconds at its end), so a host of several CPUs costs the machine
# little more than one, and returns that many more results.
SCALE_CPUS=${GRID_SCALE_CPUS:-4}
# A client's GUI RPC port, on its own namespace's loopback.
SCALE_RPC_PORT=31416
# Shares of the hosts, in percent.
DELAY_SHARE=30 LOSS_SHARE=20 LATE_SHARE=20 LEAVE_SHARE=10 CUT_SHARE=10

# --- names ---------------------------------------------------------------------

# The run's namespaces are named after its grid directory, so that a run
# finds (and removes) what an earlier run in the same directory left.
scale_prefix() { printf 'abs%s' "$(printf %s "$grid" | md5sum | cut -c1-6)"; }
server_ns() { echo "$(scale_prefix)-srv"; }
host_ns() { echo "$(scale_prefix)-h$1"; }
host_ip() { echo "10.77.$(($1 / 200 + 1)).$(($1 % 200 + 10))"; }
scale_namespaces() { ip netns list | awk '{ print $1 }' | grep "^$(scale_prefix)-" || true; }

# A command in host I's namespace.
in_host() { local i=$1; shift; ip netns exec "$(host_ns "$i")" "$@"; }
host_boinccmd() {
  local i=$1; shift
  in_host "$i" boinccmd --host "127.0.0.1:$SCALE_RPC_PORT" --passwd "$(cat "$grid/client$i/gui_rpc_auth.cfg")" "$@"
}

# Removes the namespaces of this grid's runs, ending what still runs in them
# first (everything in them was started by a run of this grid).
remove_namespaces() {
  local ns pids
  for ns in $(scale_namespaces); do
    [ "$ns" = "$(server_ns)" ] && continue
    pids=$(ip netns pids "$ns")
    # shellcheck disable=SC2086,SC2046  # lists of pids, split into one argument each
    [ -z "$pids" ] || { kill $pids 2>/dev/null; sleep 1; kill -9 $(ip netns pids "$ns") 2>/dev/null; }
    ip netns del "$ns"
  done
  # The server's last: the run itself may be in it.
  ! ip netns list | grep -q "^$(server_ns)\b" || ip netns del "$(server_ns)"
}

# --- the network ---------------------------------------------------------------

# A namespace with loopback up and no IPv6: nothing but the bridge's IPv4
# subnet is ever to be seen on its links (which also have multicast off, so
# that no port sends IGMP reports from an address of none).
new_namespace() {
  ip netns add "$1"
  ip netns exec "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  ip -n "$1" link set lo up
}

# The server's namespace: the bridge, and counters of every frame on it
# that is neither ARP nor IPv4 between two addresses of its subnet.
make_server_namespace() {
  local srv
  srv=$(server_ns)
  new_namespace "$srv"
  # An address of its own: a bridge takes its ports' lowest otherwise, and
  # the hosts' static ARP entries would go stale as ports are added.
  ip -n "$srv" link add "$SCALE_BRIDGE" address 02:77:00:00:00:01 type bridge
  ip -n "$srv" addr add "$SCALE_SERVER_IP/16" dev "$SCALE_BRIDGE"
  ip -n "$srv" link set "$SCALE_BRIDGE" multicast off up
  local hook chains=""
  for hook in input forward output; do
    chains+="chain $hook {
      type filter hook $hook priority 0; policy accept;
      ether type arp accept
      ip saddr $SCALE_SUBNET ip daddr $SCALE_SUBNET accept
      ether type ip6 counter accept comment \"ipv6\"
      ip protocol igmp ip daddr 224.0.0.0/24 counter accept comment \"igmp on the link\"
      ip daddr 224.0.0.0/4 counter accept comment \"ipv4 multicast\"
      ip saddr != $SCALE_SUBNET counter accept comment \"from outside the subnet\"
      ip daddr != $SCALE_SUBNET counter accept comment \"to outside the subnet\"
      counter comment \"other\"
    }
"
  done
  ip netns exec "$srv" nft -f - <<< "table bridge scale_watch {
$chains}"
}

# Packets seen on the bridges that were not between two of the run's
# addresses.
# IGMP reports to the groups of the link itself (224.0.0.0/24, which no
# router forwards) are counted apart (link_packets).
outside_packets() { watch_counter -v; }
link_packets() { watch_counter; }
watch_counter() {
  ip netns exec "$(server_ns)" nft list table bridge scale_watch | grep 'counter packets' | grep "$@" -e 'igmp on the link' |
    awk '{ for (i = 1; i < NF; i++) if ($i == "packets") s += $(i + 1) } END { print s + 0 }'
}

# Routes out of the run's namespaces: a default route, or any route that
# leaves the subnet.
routes_out() {
  local ns
  for ns in $(scale_namespaces); do
    ip -n "$ns" route show | grep -v "^10\.77\.0\.0/16 dev " | sed "s|^|$ns: |"
  done
}

# Host I's namespace and link: a veth pair into the bridge, or, for a
# delayed link, into a bridge of its own with tap A, while tap B is on the
# main bridge and wirefilter carries frames between them with DELAY+JITTER
# milliseconds each way. Static ARP entries on both sides.
make_host_net() {
  local i=$1 delay=$2 jitter=$3 loss=$4 ns srv mac brmac net=$grid/net
  ns=$(host_ns "$i"); srv=$(server_ns)
  new_namespace "$ns"
  ip -n "$srv" link add "vh$i" type veth peer name eth0 netns "$ns"
  ip -n "$ns" addr add "$(host_ip "$i")/16" dev eth0
  ip -n "$ns" link set eth0 multicast off up
  if [ "$delay" -gt 0 ]; then
    mkdir -p "$net"
    ip -n "$srv" link add "bq$i" type bridge
    ip -n "$srv" link set "vh$i" master "bq$i" multicast off up
    ip -n "$srv" tuntap add dev "ta$i" mode tap
    ip -n "$srv" tuntap add dev "tb$i" mode tap
    ip -n "$srv" link set "ta$i" master "bq$i" multicast off up
    ip -n "$srv" link set "tb$i" master "$SCALE_BRIDGE" multicast off up
    ip -n "$srv" link set "bq$i" multicast off up
    (cd "$net" && ip netns exec "$srv" vde_switch --daemon --hub --tap "ta$i" --sock "$net/sw$i" \
       --pidfile "$net/sw$i.pid" < /dev/null > "$net/sw$i.log" 2>&1)
    # wirefilter reads commands on its standard input, so it gets one that
    # never ends; its session (pid in wf$i.pgid) is ended as a whole.
    (cd "$net" && ip netns exec "$srv" setsid -f sh -c \
       "echo \$\$ > '$net/wf$i.pgid'; sleep infinity | wirefilter -v '$net/sw$i:tap://tb$i' -d $delay+$jitter" \
       < /dev/null > "$net/wf$i.log" 2>&1)
  else
    ip -n "$srv" link set "vh$i" master "$SCALE_BRIDGE" multicast off up
  fi
  if [ "$loss" -gt 0 ]; then
    in_host "$i" nft -f - <<< "table inet scale_loss {
      chain input { type filter hook input priority 0; policy accept; iifname eth0 numgen random mod 1000 < $loss counter drop; }
      chain output { type filter hook output priority 0; policy accept; oifname eth0 numgen random mod 1000 < $loss counter drop; }
    }"
  fi
  mac=$(ip -n "$ns" -br link show eth0 | awk '{ print $3 }')
  brmac=$(ip -n "$srv" -br link show "$SCALE_BRIDGE" | awk '{ print $3 }')
  ip -n "$ns" neigh replace "$SCALE_SERVER_IP" lladdr "$brmac" dev eth0 nud permanent
  ip -n "$srv" neigh replace "$(host_ip "$i")" lladdr "$mac" dev "$SCALE_BRIDGE" nud permanent
}

# Ends the delay of every delayed link (its wirefilter's session and its
# vde_switch), by the ids they wrote.
stop_links() {
  local f pid
  for f in "$grid"/net/wf*.pgid; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    [[ $pid =~ ^[0-9]+$ ]] && kill -- "-$pid" 2>/dev/null
    rm -f "$f"
  done
  for f in "$grid"/net/sw*.pid; do
    [ -e "$f" ] || continue
    stop_pidfile "$f" "vde_switch $(basename "$f" .pid)"
  done
}

cut_host() {
  in_host "$1" nft -f - <<< "table inet scale_cut {
    chain input { type filter hook input priority -10; policy drop; iifname lo accept; }
    chain output { type filter hook output priority -10; policy drop; oifname lo accept; }
  }"
}
heal_host() { in_host "$1" nft delete table inet scale_cut; }

# --- the hosts -------------------------------------------------------------------

# Starts host I's client in its namespace (its data directory made first on
# its first start) and attaches it with an account of its own.
start_scale_host() {
  local i=$1 data=$grid/client$1 k
  : "${http_port:?}"
  if [ ! -d "$data" ]; then
    write_client_config "$data" "http://$SCALE_SERVER_IP:$http_port/" 1
    sed -i "s|<ncpus>1</ncpus>|<ncpus>$SCALE_CPUS</ncpus>|" "$data/cc_config.xml"
  fi
  (
    cd "$data" || exit 1
    exec ip netns exec "$(host_ns "$i")" boinc --dir "$data" --gui_rpc_port "$SCALE_RPC_PORT" \
      --skip_cpu_benchmarks --no_info_fetch --no_priority_change >> "$grid/logs/client$i.log" 2>&1
  ) &
  echo $! > "$grid/pids/client$i"
  for ((k = 0; k < 100; k++)); do
    host_boinccmd "$i" --get_cc_status > /dev/null 2>&1 && break
    sleep 0.2
  done
  [ "$k" -lt 100 ] || { log "host $i's client does not answer"; return 1; }
  # Hosts 1 and 2 take the accounts of up's own two clients.
  [ -s "$grid/secret/auth$i" ] || create_account "$i"
  host_boinccmd "$i" --project_attach "$scale_url" "$(cat "$grid/secret/auth$i")" > /dev/null
}

# Host I leaves for good, holding its tasks: its client and its
# applications are killed.
leave_host() {
  local i=$1 pid apps=()
  pid=$(cat "$grid/pids/client$i" 2>/dev/null) || return 0
  mapfile -t apps < <(ps -o pid= --ppid "$pid" | tr -d ' ')
  { kill -9 "$pid" "${apps[@]}"; wait "$pid"; } 2>/dev/null
  rm -f "$grid/pids/client$i"
}

host_tasks() { host_boinccmd "$1" --get_tasks 2>/dev/null | grep -c '^   name: '; }

# --- the plan of the run ---------------------------------------------------------

# Draws each host's link and fate from the seed: DELAY[i] JITTER[i] (ms),
# LOSS[i] (per mille), JOIN[i] (seconds into the load), LEAVE[i], CUT[i] and
# CUT_FOR[i] (0: never).
draw_plan() {
  local n=$1 load=$2 i k pick
  local -a order
  for ((i = 1; i <= n; i++)); do
    DELAY[i]=0 JITTER[i]=0 LOSS[i]=0 JOIN[i]=0 LEAVE[i]=0 CUT[i]=0 CUT_FOR[i]=0
    if [ $((RANDOM % 100)) -lt "$DELAY_SHARE" ]; then
      DELAY[i]=$((20 + RANDOM % 181)); JITTER[i]=$((DELAY[i] * (10 + RANDOM % 41) / 100))
    fi
    [ $((RANDOM % 100)) -ge "$LOSS_SHARE" ] || LOSS[i]=$((10 + RANDOM % 91))
  done
  # Disjoint sets of hosts that join late, leave and are cut off, each at
  # least one host, drawn by a shuffle of the hosts.
  mapfile -t order < <(for ((i = 1; i <= n; i++)); do echo "$RANDOM $i"; done | sort -n | cut -d' ' -f2)
  k=0
  local late=$(((n * LATE_SHARE + 99) / 100)) leave=$(((n * LEAVE_SHARE + 99) / 100)) cut=$(((n * CUT_SHARE + 99) / 100))
  for ((pick = 0; pick < late; pick++)); do
    JOIN[order[k]]=$((load / 10 + RANDOM % (load * 4 / 10 + 1))); k=$((k + 1))
  done
  for ((pick = 0; pick < leave && k < n - 1; pick++)); do
    LEAVE[order[k]]=$((load / 5 + RANDOM % (load / 2 + 1))); k=$((k + 1))
  done
  local longest=${GRID_SCALE_CUT:-240}
  [ "$longest" -le $((load * 4 / 10)) ] || longest=$((load * 4 / 10))
  for ((pick = 0; pick < cut && k < n; pick++)); do
    CUT[order[k]]=$((load / 10 + RANDOM % (load * 4 / 10 + 1)))
    CUT_FOR[order[k]]=$((longest / 2 + RANDOM % (longest / 2 + 1))); k=$((k + 1))
  done
}

describe_plan() {
  local n=$1 i delayed=0 lossy=0 late=0 leaving=0 cut=0
  for ((i = 1; i <= n; i++)); do
    [ "${DELAY[i]}" = 0 ] || delayed=$((delayed + 1))
    [ "${LOSS[i]}" = 0 ] || lossy=$((lossy + 1))
    [ "${JOIN[i]}" = 0 ] || late=$((late + 1))
    [ "${LEAVE[i]}" = 0 ] || leaving=$((leaving + 1))
    [ "${CUT[i]}" = 0 ] || cut=$((cut + 1))
  done
  log "$n hosts: $delayed on delayed links, $lossy on lossy links, $late join late, $leaving leave for good, $cut cut off for a while"
  for ((i = 1; i <= n; i++)); do
    echo "host $i $(host_ip "$i"): delay ${DELAY[i]}+${JITTER[i]} ms, loss ${LOSS[i]}/1000, join ${JOIN[i]} s, leave ${LEAVE[i]} s, cut at ${CUT[i]} s for ${CUT_FOR[i]} s"
  done > "$grid/scale/plan.txt"
}

# --- the campaign ------------------------------------------------------------------

# The start of the walk of all odd numbers up to 10^E: 10^12 walks in 107
# sectors, 10^13 in 714, most of them of a few hundredths of a CPU second.
# A small run takes the smaller walks, so that it finishes its last one
# soon after its load; a large one the larger, so that the campaign file
# stays short (the work generator reads all of it for every unit).
write_walk_start() {
  local e=${GRID_SCALE_WALK:-$([ "$n_hosts" -lt 20 ] && echo 12 || echo 13)}
  [[ $e =~ ^1[0-5]$ ]] || die "GRID_SCALE_WALK is an exponent from 10 to 15"
  printf '1%0*d\n0\n100000000000000\n1\n0\n0\n0\n0\n1\n' "$e" 0 > "$grid/scale/start.txt"
  log "the campaign: whole walks to 10^$e, one sector a unit"
}

# The campaign file: GIVEN whole walks, each of its own name, one sector a
# unit. Only whole walks, so that each one's totals are those of one
# standalone run of it (a sector the planner splits into several units
# makes a walk cut short at a count of units end elsewhere than the same
# count of sectors).
write_scale_campaign() {
  local k
  for ((k = 1; k <= given; k++)); do
    echo "w$k $grid/scale/start.txt 1 1000000"
  done > "$project/abundia/campaign.new"
  mv "$project/abundia/campaign.new" "$project/abundia/campaign"
}

planned_of() {
  local f=$project/abundia/plan/$1/manifest.csv
  if [ -f "$f" ]; then echo $(($(wc -l < "$f") - 1)); else echo 0; fi
}

# One more walk, once the last one given is planned to its end.
grow_campaign() {
  [ -e "$project/abundia/plan/w$given.done" ] || return 0
  given=$((given + 1))
  write_scale_campaign
  log "the campaign is given walk $given"
}

total_planned() {
  local k n=0
  for ((k = 1; k <= given; k++)); do n=$((n + $(planned_of "w$k"))); done
  echo "$n"
}


# --- figures -----------------------------------------------------------------------

# CPU ticks of process PID: its own and its waited-for children's.
proc_ticks() {
  local f
  f=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || { echo "0 0"; return; }
  awk '{ print $12 + $13, $14 + $15 }' <<< "$f"
}

# The server's CPU ticks so far, one "NAME TICKS" a line: each daemon and
# its scripts (children), MariaDB, the web server (scheduler and upload
# handler CGIs, PHP), and the periodic tasks (the cron line's children).
server_ticks() {
  local f name pid self kids total=0 p
  for f in "$project/pid_$(hostname)"/*.pid; do
    [ -e "$f" ] || continue
    name=$(basename "$f" .pid); pid=$(cat "$f")
    read -r self kids < <(proc_ticks "$pid")
    echo "$name $self"
    echo "$name-scripts $kids"
  done
  read -r self kids < <(proc_ticks "$(cat "$grid/mysql.pid")")
  echo "mariadb $((self + kids))"
  pid=$(cat "$grid/apache/httpd.pid" 2>/dev/null)
  if [[ $pid =~ ^[0-9]+$ ]]; then
    for p in "$pid" $(ps -o pid= --ppid "$pid"); do
      read -r self kids < <(proc_ticks "$p")
      total=$((total + self + kids))
    done
  fi
  echo "apache $total"
  read -r self kids < <(proc_ticks "$(cat "$grid/pids/loop-cron")")
  echo "tasks $((self + kids))"
}

ledger_bytes() {
  local l
  l=$(grid_ledger)
  echo $(($(stat -c %s "$l" 2>/dev/null || echo 0) + $(stat -c %s "$l-wal" 2>/dev/null || echo 0)))
}

# One sample: time, unsent results, results in progress, units waiting for
# the validator and for the assimilator, findings not verified, results
# received, units assimilated, ledger bytes, ledger results.
scale_sample() {
  local db verify rows pid
  # MariaDB, should it die, is started again, as a service manager would.
  pid=$(cat "$grid/mysql.pid" 2>/dev/null)
  if ! { [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; }; then
    mariadb_restarts=$((mariadb_restarts + 1))
    log "MariaDB has died ($(grep -m 1 -o 'got signal [0-9]*' "$grid/logs/mariadb.err" | tail -n 1)); starting it again"
    cp "$grid/logs/mariadb.err" "$grid/logs/mariadb.err.$mariadb_restarts"
    launch_mariadb
  fi
  db=$(db_query "select (select count(*) from result where server_state = 2),
                        (select count(*) from result where server_state = 4),
                        (select count(*) from workunit where need_validate = 1),
                        (select count(*) from workunit where assimilate_state = 1),
                        (select count(*) from result where server_state = 5 and outcome = 1),
                        (select count(*) from workunit where assimilate_state = 2)" 2>/dev/null) || return 0
  verify=$("$tool" ledger --db "$(grid_ledger)" status 2>/dev/null | status_column findings_unverified)
  rows=$(ledger_query "select count(*) from results" 2>/dev/null) || rows=
  printf '%s\t%s\t%s\t%s\t%s\n' "$(($(date +%s) - t0))" "$(tr -s ' \t' '\t' <<< "$db")" "${verify:-0}" \
    "$(ledger_bytes)" "${rows:-0}" >> "$grid/scale/samples.tsv"
}

# The peak of column C of the samples.
sample_peak() { awk -F'\t' -v c="$1" 'NR > 1 && $c > m { m = $c } END { print m + 0 }' "$grid/scale/samples.tsv"; }

draw_backlogs() {
  gnuplot <<PLOT > "$grid/logs/gnuplot.log" 2>&1
set terminal pngcairo size 960,520 font 'DejaVu Sans,10' noenhanced
set output '$grid/scale/backlogs.png'
set title 'The server under $n_hosts hosts (seed $seed): backlogs, and results received per second'
set xlabel 'minutes'
set ylabel 'backlog (results or units)'
set y2label 'results received per second'
set ytics nomirror
set y2tics
set yrange [0:*]
set y2range [0:*]
set key below horizontal
set grid
set datafile separator '\t'
t_last = NaN; r_last = NaN
rate(t, r) = (d = (t > t_last) ? (r - r_last) / (t - t_last) : NaN, t_last = t, r_last = r, d)
plot '$grid/scale/samples.tsv' using (\$1/60):2 every ::1 with lines lw 2 title 'results unsent', \
     '' using (\$1/60):4 every ::1 with lines lw 2 title 'units waiting for the validator', \
     '' using (\$1/60):5 every ::1 with lines lw 2 title 'units waiting for the assimilator', \
     '' using (\$1/60):8 every ::1 with lines lw 2 title 'findings waiting for verification', \
     '' using (\$1/60):(rate(\$1, \$6)) every ::1 axes x1y2 with lines lw 1 lc rgb '#808080' title 'results received per second'
PLOT
}

# The figures of the measured window: results per second, CPU per result by
# part of the server, ledger bytes per result.
scale_figures() {
  local from=$1 to=$2 results secs name
  results=$(db_query "select count(*) from result where outcome = 1 and received_time >= $from and received_time < $to")
  secs=$((to - from))
  {
    echo "window: $secs s (from $((from - t0)) s to $((to - t0)) s of the load), $results results received"
    awk -v r="$results" -v s="$secs" 'BEGIN { printf "results per second: %.2f\n", s ? r / s : 0 }'
    echo "MariaDB started again after dying: $mariadb_restarts times"
    # The transitioner loses a unit's timeout in a race with the scheduler;
    # the server's own periodic task hands it back.
    echo "units whose timeout BOINC lost, handed to the transitioner again: $(stranded_handed_back)"
    # A daemon works one item at a time: the share of a core it keeps busy
    # says how near it is to the most it can do (scripts included).
    echo "server CPU per result (ms) and share of one core (%), by part:"
    awk -v hz="$(getconf CLK_TCK)" -v r="$results" -v s="$secs" '
      NR == FNR { a[$1] = $2; order[++n] = $1; next }
      { b[$1] = $2 }
      END {
        for (i = 1; i <= n; i++) {
          d = b[order[i]] - a[order[i]]; t += d
          printf "  %-32s %8.1f ms %6.1f %%\n", order[i], r ? d * 1000 / hz / r : 0, s ? d * 100 / hz / s : 0
        }
        printf "  %-32s %8.1f ms %6.1f %%\n", "all", r ? t * 1000 / hz / r : 0, s ? t * 100 / hz / s : 0
      }' "$grid/scale/cpu-start.txt" "$grid/scale/cpu-end.txt"
    awk -F'\t' -v from="$((from - t0))" -v to="$((to - t0))" '
      NR > 1 && $1 >= from && !s { s = 1; b0 = $9; r0 = $10 }
      NR > 1 && $1 <= to { b1 = $9; r1 = $10 }
      END { printf "ledger growth: %d bytes for %d results recorded, %.0f bytes per result\n", b1 - b0, r1 - r0, (r1 > r0) ? (b1 - b0) / (r1 - r0) : 0 }' \
      "$grid/scale/samples.tsv"
    awk '
      /POST [^ ]*\/cgi / { rpc++ }
      /file_upload_handler/ { up++ }
      END { printf "requests in the whole run: %d scheduler, %d upload\n", rpc, up }' "$grid/logs/apache-access.log"
  } > "$grid/scale/figures.txt"
  while IFS= read -r line; do log "figures: $line"; done < "$grid/scale/figures.txt"
  measured_rate=$(sed -n 's/^results per second: //p' "$grid/scale/figures.txt")
}

# --- the run -----------------------------------------------------------------------

# A unit left as the transitioner's race with the scheduler leaves one: a
# result in progress past its deadline, the unit's next transition ten days
# ahead (one transaction, so that the transitioner never sees half of it).
# The result is one of a host gone for good (ids $1, comma-separated), of a
# unit with no other result unsent or in progress, so that no report and no
# sending wakes the transitioner for it. The server's own periodic task
# (abundia_release_stranded) must hand it back; the run checks that it did.
# Prints the unit's id; fails when no result is such yet.
strand_unit() {
  local wu result
  read -r wu result < <(db_query "select r.workunitid, r.id from result r where r.server_state = 4 and r.hostid in ($1)
                                  and not exists (select 1 from result o where o.workunitid = r.workunitid
                                                  and o.id <> r.id and o.server_state in (2, 4))
                                  order by rand() limit 1")
  [ -n "$result" ] || return 1
  db_query "start transaction;
            update result set report_deadline = unix_timestamp() - 120 where id = $result;
            update workunit set transition_time = unix_timestamp() + 864000 where id = $wu; commit" || return 1
  echo "$wu"
}

configure_scale_grid() {
  : "${release:?}" "${tool:?}"
  local from="http://127.0.0.1:$http_port/" to="http://$SCALE_SERVER_IP:$http_port/" f
  for f in "$project/config.xml" "$project/html/user/schedulers.txt"; do
    [ -f "$f" ] && sed -i "s|$from|$to|g" "$f"
  done
  # The app version's file addresses were written when it was installed.
  db_query "update app_version set xml_doc = replace(xml_doc, '$from', '$to')" || die "can't move the app version's addresses"
  echo "Listen $SCALE_SERVER_IP:$http_port" >> "$project/$project_name.httpd.conf"
  "$root/server/install-app.sh" --project "$project" --release "$release" --tool "$tool" \
    --cushion $((n_hosts * 2 + 10)) >> "$grid/logs/install.log" 2>&1 || die "install-app.sh --cushion failed"
  python3 "$root/server/project_files.py" template "$project/templates/abundia_in" \
    "delay_bound=${GRID_SCALE_DEADLINE:-300}"
  python3 "$root/server/project_files.py" config "$project/config.xml" \
    --option next_rpc_delay=60 --option shmem_work_items=$((n_hosts * 4 + 100)) \
    --daemon 'feeder -d 3 --allapps --priority_order --sleep_interval 1' --task "$STRANDED_TASK"
}

cmd_scale() {
  case ${1:-} in
    --in-namespace) shift; scale_run "$@"; return ;;
    --guard) shift; scale_guard "$@"; return ;;
  esac
  parse_scale_options "$@"
  local tool_name
  for tool_name in ip nft nsenter vde_switch wirefilter boinc boinccmd gnuplot; do
    command -v "$tool_name" > /dev/null ||
      die "no $tool_name here (bash scripts/setup.sh installs nftables, vde-switch, vde-wirefilter and the grid's packages)"
  done
  # The packages first, while the network is there (the server's namespace
  # has none).
  if [ "${GRID_SKIP_SETUP:-0}" != 1 ]; then
    bash "$root/scripts/setup.sh" server > /dev/null || die "scripts/setup.sh server failed"
  fi
  [ ! -f "$grid/state" ] || die "a grid is up in $grid; run: scripts/local-grid.sh down"
  remove_namespaces
  make_server_namespace
  # Whatever ends this run, also SIGKILL, a guard removes its namespaces
  # once it is gone (the grid's own guard stops its processes).
  local start
  start=$(sed 's/.*) //' "/proc/$$/stat" | cut -d' ' -f20)
  (cd / && setsid bash "$root/scripts/local-grid/scale.sh" --guard "$$" "$start" "$grid" < /dev/null > /dev/null 2>&1 &)
  GRID_SKIP_SETUP=1 exec nsenter --net="/run/netns/$(server_ns)" \
    bash "$root/scripts/local-grid/scale.sh" --in-namespace "$@"
}

parse_scale_options() {
  n_hosts=8 seed=$((RANDOM * 32768 + RANDOM)) minutes=5
  while [ $# -gt 0 ]; do
    case $1 in
      --hosts) n_hosts=${2:?}; shift ;;
      --seed) seed=${2:?}; shift ;;
      --minutes) minutes=${2:?}; shift ;;
      *) die "usage: $0 [--hosts N] [--seed S] [--minutes M]" ;;
    esac
    shift
  done
  { [[ $n_hosts =~ ^[0-9]+$ ]] && [ "$n_hosts" -ge 2 ] && [ "$n_hosts" -le 400 ] &&
    [[ $seed =~ ^[0-9]+$ ]] && [[ $minutes =~ ^[0-9]+$ ]] && [ "$minutes" -ge 1 ]; } ||
    die "--hosts takes 2 to 400, --seed a number, --minutes a number of at least 1"
}

scale_guard() {
  local pid=$1 start=$2
  grid=$3
  while [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f20)" = "$start" ]; do sleep 2; done
  remove_namespaces
}

# Takes the run down: the delayed links, every process of the grid, the
# namespaces; then checks that none of them is left.
scale_teardown() {
  local left ns
  stop_links
  cmd_down
  left=$(grid_processes | tr '\n' ' ')
  for ns in $(scale_namespaces); do
    [ "$ns" = "$(server_ns)" ] || left+=$(ip netns pids "$ns" | tr '\n' ' ')
  done
  remove_namespaces
  [ -z "$(scale_namespaces)" ] || left+="namespaces $(scale_namespaces | tr '\n' ' ')"
  if [ -n "${left// /}" ]; then
    log "FAIL: left running after the run: $left"
    return 1
  fi
  log "nothing of the run is left running"
}

scale_run() {
  parse_scale_options "$@"
  log "scale: seed $seed, $n_hosts hosts, $minutes minutes of load, network namespaces $(scale_prefix)-*"
  RANDOM=$seed
  local load=$((minutes * 60)) i
  local -a DELAY JITTER LOSS JOIN LEAVE CUT CUT_FOR
  draw_plan "$n_hosts" "$load"
  # up_own_grid brings two clients of its own up on the server's loopback;
  # they are stopped, and their data removed, before the campaign starts.
  up_own_grid configure_scale_grid
  # shellcheck disable=SC2154  # status is set by the trap's own first command
  trap 'status=$?; trap - EXIT; [ $status = 0 ] || log "the run ends with status $status"; scale_teardown; exit $status' EXIT
  for i in 1 2; do stop_pidfile "$grid/pids/client$i" "client $i"; rm -rf "$grid/client$i"; done
  mkdir -p "$grid/scale/starts"
  describe_plan "$n_hosts"
  scale_url=http://$SCALE_SERVER_IP:$http_port/$project_name/
  # shellcheck disable=SC2034  # read by standalone_totals (inspect.sh)
  worker=$(realpath "${ABUNDIA_BIN:-$root/build/abundia}")
  local failures=0
  mariadb_restarts=0
  scale_fail() { log "FAIL: $*"; failures=$((failures + 1)); }

  for ((i = 1; i <= n_hosts; i++)); do
    make_host_net "$i" "${DELAY[i]}" "${JITTER[i]}" "${LOSS[i]}" || { scale_fail "host $i's link"; return 1; }
  done
  log "the hosts' links are up"
  local k
  write_walk_start
  given=1
  write_scale_campaign
  printf 'seconds\tunsent\tin_progress\twaiting_validation\twaiting_assimilation\treceived\tassimilated\tfindings_unverified\tledger_bytes\tledger_results\n' \
    > "$grid/scale/samples.tsv"
  t0=$(date +%s)
  for ((i = 1; i <= n_hosts; i++)); do
    [ "${JOIN[i]}" != 0 ] || start_scale_host "$i" || scale_fail "host $i did not start"
  done
  # shellcheck disable=SC2012  # counts the pid files the grid names itself
  log "$(ls "$grid"/pids/client* 2>/dev/null | wc -l) hosts attached"

  # The load: events at their moments, a sample every period.
  local period=${GRID_SCALE_PERIOD:-5} now next_sample=0 warm=$((load / 6)) cpu_started='' left_hosts=() stranded=''
  # Once a host has left, until one of its units is stranded.
  try_strand() {
    [ -z "$stranded" ] && [ ${#left_hosts[@]} -gt 0 ] || return 0
    stranded=$(strand_unit "$(IFS=,; echo "${left_hosts[*]}")") &&
      log "unit $stranded stranded as the transitioner's race leaves one"
  }
  local -A joined=() gone=() cut_on=() healed=()
  while :; do
    now=$(($(date +%s) - t0))
    [ "$now" -lt "$load" ] || break
    for ((i = 1; i <= n_hosts; i++)); do
      if [ "${JOIN[i]}" != 0 ] && [ -z "${joined[$i]:-}" ] && [ "$now" -ge "${JOIN[i]}" ]; then
        joined[$i]=1
        if start_scale_host "$i"; then log "host $i joins"; else scale_fail "host $i did not join"; fi
      fi
      if [ "${LEAVE[i]}" != 0 ] && [ -z "${gone[$i]:-}" ] && [ "$now" -ge "${LEAVE[i]}" ] &&
         [ "$(host_tasks "$i")" -gt 0 ]; then
        gone[$i]=1; left_hosts+=("$(client_hostid "$i")")
        local held
        held=$(host_tasks "$i")
        leave_host "$i"
        log "host $i leaves for good, holding $held tasks"
      fi
      if [ "${CUT[i]}" != 0 ] && [ -z "${cut_on[$i]:-}" ] && [ "$now" -ge "${CUT[i]}" ]; then
        cut_on[$i]=1; cut_host "$i"; log "host $i is cut off for ${CUT_FOR[i]} s"
      fi
      if [ -n "${cut_on[$i]:-}" ] && [ -z "${healed[$i]:-}" ] && [ "$now" -ge $((CUT[i] + CUT_FOR[i])) ]; then
        healed[$i]=1; heal_host "$i"; log "host $i is back"
      fi
    done
    if [ -z "$cpu_started" ] && [ "$now" -ge "$warm" ]; then
      server_ticks > "$grid/scale/cpu-start.txt"; cpu_started=$((t0 + now))
    fi
    try_strand
    grow_campaign
    if [ "$now" -ge "$next_sample" ]; then
      scale_sample
      next_sample=$((now + period))
      log "$(tail -n 1 "$grid/scale/samples.tsv" | awk -F'\t' '{ printf "%d s: unsent %d, in progress %d, validation %d, assimilation %d, received %d, units done %d", $1, $2, $3, $4, $5, $6, $7 }')"
    fi
    sleep 1
  done
  local measured_to
  measured_to=$(date +%s)
  server_ticks > "$grid/scale/cpu-end.txt"
  [ -n "$cpu_started" ] || { server_ticks > "$grid/scale/cpu-start.txt"; cpu_started=$t0; }

  # The end of the faults: every host cut off is back, the campaign closed.
  for ((i = 1; i <= n_hosts; i++)); do
    if [ -n "${cut_on[$i]:-}" ] && [ -z "${healed[$i]:-}" ]; then healed[$i]=1; heal_host "$i"; log "host $i is back"; fi
  done
  log "the load is over; the last walk given is finished, and the last results waited for"
  local deadline=${GRID_SCALE_DEADLINE:-300} gone_ids
  gone_ids=$(IFS=,; echo "0,${left_hosts[*]}")
  gone_ids=${gone_ids%,}
  for ((k = 0; k < (2 * deadline + 300) / period; k++)); do
    try_strand
    scale_sample
    [ $((k % 6)) != 5 ] || log "$(tail -n 1 "$grid/scale/samples.tsv" | awk -F'\t' '{ printf "%d s: unsent %d, in progress %d, validation %d, assimilation %d, received %d, units done %d", $1, $2, $3, $4, $5, $6, $7 }')"
    [ -e "$project/abundia/plan/w$given.done" ] &&
      [ "$(db_query "select count(*) from workunit where assimilate_state <> 2" 2>/dev/null)" = 0 ] &&
      [ "$(db_query "select count(*) from result where (server_state = 4 and hostid not in ($gone_ids))
                     or (server_state = 5 and outcome = 1 and validate_state = 0)" 2>/dev/null)" = 0 ] && break
    sleep "$period"
  done
  scale_sample
  local elapsed=$(($(date +%s) - t0)) units
  units=$(total_planned)
  log "drained after ${elapsed}s; $units units planned; checking"

  scale_figures "$cpu_started" "$measured_to"
  draw_backlogs || scale_fail "the backlog plot failed (see $grid/logs/gnuplot.log)"

  local done_count gaps lost expected totals equal=no all_results outside routes
  "$tool" ledger --db "$(grid_ledger)" status > "$grid/ledger-status.csv"
  done_count=$(ledger_status_column 'done')
  gaps=$(ledger_status_column gaps)
  [ "$(db_query "select count(*) from workunit where canonical_resultid > 0 and assimilate_state = 2")" = "$units" ] ||
    scale_fail "not every unit has an assimilated canonical result in the project's database"
  lost=$(lost_findings "1 = 1")
  expected=$(standalone_totals) || scale_fail "the standalone runs failed"
  totals="$(ledger_status_column tested) $(ledger_status_column divisor_work) $(ledger_status_column checksum)"
  [ "$totals" = "$expected" ] && equal=yes
  [ $equal = yes ] || log "ledger totals $totals, standalone runs $expected"
  ledger_intact || scale_fail "the ledger's integrity check fails"
  all_results=$(db_query "select count(*) from result where outcome = 1")
  outside=$(outside_packets)
  if [ "$outside" != 0 ]; then
    scale_fail "$outside packets on the run's bridges were not between two of its addresses"
    ip netns exec "$(server_ns)" nft list table bridge scale_watch | grep counter
  fi
  if [ -z "$stranded" ]; then
    scale_fail "no unit of a host gone for good to strand"
  elif ! grep -q "unit $stranded: .*handed to the transitioner" "$project"/log_*/abundia_release_stranded.out 2>/dev/null; then
    scale_fail "unit $stranded, stranded as the transitioner's race leaves one, was not handed back by the server"
  fi
  routes=$(routes_out)
  [ -z "$routes" ] || scale_fail "routes out of the run's namespaces: $(tr '\n' ';' <<< "$routes")"
  log "figures: seed $seed, $n_hosts hosts, ${elapsed}s, $all_results results, $outside packets outside the subnet, $(link_packets) IGMP reports on the links"

  local summary
  summary="hosts $n_hosts, results $all_results, results per second $measured_rate, peak backlogs unsent $(sample_peak 2), validation $(sample_peak 4), assimilation $(sample_peak 5), verification $(sample_peak 8), units done $done_count, gaps $gaps, findings lost $lost, totals equal standalone: $equal"
  trap - EXIT
  scale_teardown || failures=$((failures + 1))
  echo "$summary"
  [ "$done_count" = "$units" ] && [ "$gaps" = 0 ] && [ "$lost" = 0 ] && [ $equal = yes ] && [ $failures = 0 ]
}

cmd_scale "$@"
