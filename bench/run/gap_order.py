#!/usr/bin/env python3
"""When a campaign's gaps are closed, and what it does to its end.

Replays a finished campaign of `abundia-grid run` from its ledger: every
unit of the plan and every unit that closed a gap takes the CPU seconds its
result took (the ledger's runtime), on JOBS workers, under two orders:

  at-end:    the plan's units first, in order; once all of them are done and
             no worker runs, one closing unit for each open gap, and again
             after each such round (the runner before gaps were closed as
             soon as known);
  as-known:  the unit that closes a gap goes ahead of every unit still
             waiting as soon as the result that left the gap is in (the
             runner now, and the grid's server with its priority).

A campaign not finished is replayed up to the first unit of its plan whose
chain is not done. Prints, for each order: the wall time, the time the last unit of the plan
ended, the time after it, and the workers busy over the last tenth of the
wall time. The replay leaves out what the runner adds (start-up, recording),
a few milliseconds a unit.

  bench/run/gap_order.py LEDGER [JOBS...]   (default: 6 12)
"""
import heapq
import re
import sqlite3
import sys


def chains_of(db):
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True)
    runtime = {}
    for unit, rt in con.execute(
            "SELECT unit, runtime FROM results WHERE well_formed = 1 ORDER BY id"):
        runtime.setdefault(unit, rt or 0.0)
    plan = [n for (n,) in con.execute(
        "SELECT name FROM units WHERE seq IS NOT NULL ORDER BY chain, seq")]
    closers = {}
    for name, closes in con.execute(
            "SELECT name, closes FROM units WHERE closes IS NOT NULL AND closes <> ''"):
        closers.setdefault(closes, []).append(name)
    gap_number = lambda n: int(re.search(r"-gap(\d+)$", n).group(1))
    chains = []
    for n in plan:
        names = [n] + sorted(closers.get(n, []), key=gap_number)
        if any(m not in runtime for m in names):
            break  # a campaign not finished: the stretch of the plan whose chains are all done
        chains.append([runtime[m] for m in names])
    return chains, len(plan)


def replay(chains, jobs, as_known):
    """Returns (wall, plan_end, busy_last_tenth)."""
    waiting = [(k, 0) for k in range(len(chains))]  # (chain, run) in start order
    waiting.reverse()  # a stack: pop() is the next to start
    ahead = []         # closing units to start first (as-known)
    held = []          # closing units held to the next round (at-end)
    running = []       # heap of (end, chain, run)
    t = 0.0
    plan_end = 0.0
    spans = []
    free = jobs
    while waiting or ahead or held or running:
        if not as_known and not waiting and not running and held:
            waiting = list(reversed(held))
            held = []
        while free > 0 and (ahead or waiting):
            c, r = ahead.pop(0) if ahead else waiting.pop()
            end = t + chains[c][r]
            heapq.heappush(running, (end, c, r))
            spans.append((t, end))
            free -= 1
        if not running:
            continue
        t, c, r = heapq.heappop(running)
        free += 1
        if r == 0:
            plan_end = max(plan_end, t)
        if r + 1 < len(chains[c]):
            (ahead if as_known else held).append((c, r + 1))
    wall = t
    since = 0.9 * wall
    busy = sum(max(0.0, min(e, wall) - max(s, since)) for s, e in spans)
    return wall, plan_end, busy / (wall - since) if wall > since else 0.0


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    chains, planned = chains_of(sys.argv[1])
    if len(chains) < planned:
        print("the campaign is not finished: the first %d of %d units planned, whose chains are done" %
              (len(chains), planned))
    jobs_list = [int(j) for j in sys.argv[2:]] or [6, 12]
    runs = sum(len(c) for c in chains)
    cpu = sum(sum(c) for c in chains)
    longest = max(len(c) for c in chains)
    print("%d units of the plan, %d runs, %.0f CPU s; the longest chain %d runs" %
          (len(chains), runs, cpu, longest))
    print("jobs,order,wall_s,plan_done_s,after_plan_s,workers_busy_last_tenth")
    for jobs in jobs_list:
        for name, as_known in (("at-end", False), ("as-known", True)):
            wall, plan_end, busy = replay(chains, jobs, as_known)
            print("%d,%s,%.0f,%.0f,%.0f,%.1f" % (jobs, name, wall, plan_end, wall - plan_end, busy))


if __name__ == "__main__":
    main()
