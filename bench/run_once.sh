#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs every benchmark of BENCH once, briefly, and fails on a crash, on a
# benchmark that stopped with an error or was skipped (a guard found that it
# does not measure what its name says), or on one that did not run at all.
# The figures are printed, never judged: a loaded machine cannot flip this.
#   bench/run_once.sh build/release/corvane_bench [MIN_TIME_SECONDS]
set -euo pipefail
bench=${1:?usage: $0 CORVANE_BENCH [MIN_TIME_SECONDS]}
min_time=${2:-0.01}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$bench" --benchmark_list_tests=true >"$out/list"
listed=$(grep -c . "$out/list")
status=0
"$bench" --benchmark_min_time="$min_time" --benchmark_out="$out/run.json" --benchmark_out_format=json \
  >"$out/console" 2>&1 || status=$?
cat "$out/console"
if [[ $status -ne 0 ]]; then
  echo "benchmarks: $bench ended with status $status (a crash, or an error it reported)" >&2
  exit 1
fi
# One object per benchmark run; Google Benchmark writes each key on a line of its own.
ran=$(grep -c '"run_type": "iteration"' "$out/run.json" || true)
errors=$(grep -Ec '"(error_occurred|skipped)": true' "$out/run.json" || true)
if [[ $errors -ne 0 ]]; then
  grep -E '"(name|error_message|skip_message)":' "$out/run.json" | grep -B1 -E '"(error|skip)_message"' >&2 || true
  echo "benchmarks: $errors of $ran stopped with an error or were skipped" >&2
  exit 1
fi
if [[ $ran -ne $listed ]]; then
  echo "benchmarks: $listed listed, $ran ran" >&2
  exit 1
fi
echo "benchmarks: all $ran ran once without an error (figures above, not judged)"
