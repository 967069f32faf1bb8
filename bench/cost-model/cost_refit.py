#!/usr/bin/env python3
"""Fits the cost model's per-count prices to measured units and checks each
fit on places it was not fitted on.

    bench/cost-model/cost_refit.py [--least-cpu S] [--check OTHER.csv] [--fix COUNT=PRICE]... UNITS.csv [FEATURES ...]

UNITS.csv has a header naming at least: place, unit, cpu_s (the worker's CPU
seconds, measured), and the counts of each unit as the counting walk gives
them: tested, divisors, nodes, wide_nodes, node_divisors, prime_steps,
scan_steps
(bench/cost-model/cost_fit.sh writes such a file). FEATURES are sets of counts joined by
'+', default "tested+divisors+prime_steps" (the model's first form) and
"tested+divisors+nodes+wide_nodes" (its present one, with --fix
prime_steps=1e-9). --fix holds a count's price (CPU seconds each) rather
than fitting it.

For each set it prints the least-squares fit of relative error over all
units, then the fit made without each place in turn and used on that place
(leave one place out), and with --check the fit on all of UNITS.csv used on
the units of OTHER.csv (the same columns), with the acceptance's measures
(units measured at less than S CPU seconds are left out of both: a relative
error fit is ruled by the few that take milliseconds): the median of
measured over estimated, the units within 25% of that median and within a
factor of 2 of it, and the mean ratio by place. Prices that come out
negative are dropped and the fit made again without them. A relative-error
fit comes out low (its median unit runs above its estimate); the prices
scaled by that median, the form the model takes them in, are printed too.
"""
import csv
import sys

RUN_SECONDS = 0.003  # every run's fixed cost, as the model has it


def solve(a, b):
    n = len(b)
    m = [a[i][:] + [b[i]] for i in range(n)]
    for i in range(n):
        p = max(range(i, n), key=lambda k: abs(m[k][i]))
        m[i], m[p] = m[p], m[i]
        if m[i][i] == 0:
            raise ValueError("the counts do not tell the prices apart")
        for k in range(n):
            if k != i:
                f = m[k][i] / m[i][i]
                m[k] = [m[k][j] - f * m[i][j] for j in range(n + 1)]
    return [m[i][n] / m[i][i] for i in range(n)]


def fit(rows, features, fixed):
    """Non-negative least squares of relative error, by dropping negatives;
    the prices in `fixed` are held and come with the result."""
    features = [f for f in features if f not in fixed]
    while features:
        x = [[r[f] for f in features] for r in rows]
        y = [r["cpu_s"] - RUN_SECONDS - sum(c * r[f] for f, c in fixed.items()) for r in rows]
        w = [1 / r["cpu_s"] ** 2 for r in rows]
        k = len(features)
        a = [[sum(w[i] * x[i][p] * x[i][q] for i in range(len(rows))) for q in range(k)] for p in range(k)]
        b = [sum(w[i] * x[i][p] * y[i] for i in range(len(rows))) for p in range(k)]
        prices = solve(a, b)
        negative = [f for f, c in zip(features, prices) if c < 0]
        if not negative:
            return {**dict(zip(features, prices)), **fixed}
        features.remove(negative[0])
    return dict(fixed)


def estimate(row, prices):
    return RUN_SECONDS + sum(c * row[f] for f, c in prices.items())


def median_ratio(rows, estimates):
    ratios = sorted(r["cpu_s"] / e for r, e in zip(rows, estimates))
    n = len(ratios)
    return ratios[n // 2] if n % 2 else (ratios[n // 2 - 1] + ratios[n // 2]) / 2


def measures(rows, estimates):
    ratios = sorted(r["cpu_s"] / e for r, e in zip(rows, estimates))
    n = len(ratios)
    median = median_ratio(rows, estimates)
    within_25 = sum(1 for q in ratios if median / 1.25 <= q <= median * 1.25)
    within_2 = sum(1 for q in ratios if median / 2 <= q <= median * 2)
    by_place = {}
    for r, e in zip(rows, estimates):
        by_place.setdefault(r["place"], []).append(r["cpu_s"] / e)
    places = ", ".join(f"{p} {sum(v) / len(v):.2f}" for p, v in by_place.items())
    return (f"median {median:.3f}; within 25%: {within_25} of {n}; within 2x: {within_2} of {n}; "
            f"mean by place: {places}")


def read_units(path, least_cpu):
    counts = ["tested", "divisors", "nodes", "wide_nodes", "node_divisors", "prime_steps", "scan_steps"]
    rows = []
    with open(path) as f:
        for r in csv.DictReader(f):
            if r["place"] == "place":  # the header of a file appended to another
                continue
            row = {"place": r["place"], "unit": r["unit"], "cpu_s": float(r["cpu_s"])}
            # Files measured before a count existed read it as none.
            row.update({c: float(r[c]) if r.get(c) not in (None, "") else 0.0 for c in counts})
            if row["cpu_s"] >= least_cpu:
                rows.append(row)
    return rows


def main():
    args = sys.argv[1:]
    least_cpu, check_path, fixed = 0.0, None, {}
    while args[:1] in (["--least-cpu"], ["--check"], ["--fix"]) and len(args) >= 2:
        if args[0] == "--least-cpu":
            least_cpu = float(args[1])
        elif args[0] == "--check":
            check_path = args[1]
        else:
            count, _, price = args[1].partition("=")
            fixed[count] = float(price)
        args = args[2:]
    if not args:
        sys.exit(__doc__)
    rows = read_units(args[0], least_cpu)
    check = read_units(check_path, least_cpu) if check_path else None
    sets = args[1:] or ["tested+divisors+prime_steps", "tested+divisors+nodes+wide_nodes"]
    places = list(dict.fromkeys(r["place"] for r in rows))
    for s in sets:
        features = s.split("+")
        prices = fit(rows, features, fixed)
        print(f"{s}: fitted on all {len(rows)} units: " + ", ".join(f"{f} {c:.3g}" for f, c in prices.items()))
        scale = median_ratio(rows, [estimate(r, prices) for r in rows])
        print(f"  scaled by its median {scale:.4f}: " + ", ".join(f"{f} {c * scale:.4g}" for f, c in prices.items()))
        print("  in sample:    " + measures(rows, [estimate(r, prices) for r in rows]))
        held_out = {}
        for p in places:
            others = fit([r for r in rows if r["place"] != p], features, fixed)
            for r in rows:
                if r["place"] == p:
                    held_out[r["unit"] + "@" + p] = estimate(r, others)
        print("  held out:     " + measures(rows, [held_out[r["unit"] + "@" + r["place"]] for r in rows]))
        if check:
            print("  on the check: " + measures(check, [estimate(r, prices) for r in check]))


if __name__ == "__main__":
    main()
