#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Per-burst conversion time over one OpenSSL HMAC() call of 57 bytes.

Reads the JSON of one corvane_bench run (--benchmark_out=FILE
--benchmark_out_format=json, with repetitions the medians are used) and prints
each conversion's time, its ratio to BM_OpenSslHmac/57 and whether the
master-to-Motorola burst keeps within LIMIT of it. Exit status 1 when it does not.
"""
import json
import sys

LIMIT = 0.75
YARDSTICK = "BM_OpenSslHmac/57"
BURSTS = ["BM_MotorolaToMasterConversion/1", "BM_MasterToMotorolaConversion"]
CHECKED = "BM_MasterToMotorolaConversion"


def times(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    plain, medians = {}, {}
    for r in runs:
        if r.get("error_occurred"):
            sys.exit(f"{r['name']}: {r.get('error_message')}")
        ns = r["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[r["time_unit"]]
        if r.get("run_type") == "aggregate":
            if r.get("aggregate_name") == "median":
                medians[r["run_name"]] = ns
        else:
            plain.setdefault(r["run_name"], ns)
    return {**plain, **medians}


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} BENCH_JSON")
    t = times(sys.argv[1])
    if YARDSTICK not in t:
        sys.exit(f"{YARDSTICK} missing from the run")
    ok = True
    for name in BURSTS:
        if name not in t:
            sys.exit(f"{name} missing from the run")
        ratio = t[name] / t[YARDSTICK]
        verdict = ""
        if name == CHECKED:
            ok = ratio <= LIMIT
            verdict = f"  (limit {LIMIT}: {'ok' if ok else 'OVER'})"
        print(f"{name:32} {t[name]:9.1f} ns  = {ratio:.3f} x HMAC()/57 ({t[YARDSTICK]:.1f} ns){verdict}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
