# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The libFuzzer targets under ASan+UBSan: first the kept regression inputs
# replayed, then every target for about a minute, all at once, from seeds
# generated out of the daemon's own packets. FUZZ_SECONDS and FUZZ_BUILD
# (default build/fuzz) let a longer or separate run reuse this script.
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build/fuzz}
targets=()
for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]}" gen_fuzz_seeds

rm -rf "$build/seeds"
"$build/gen_fuzz_seeds" "$build/seeds"
mkdir -p "$build/seeds/fuzz_config"
cp corvane.cfg.example "$build/seeds/fuzz_config/example"

for t in "${targets[@]}"; do
  if [ -d "fuzz/regressions/$t" ]; then
    echo "replaying fuzz/regressions/$t"
    "$build/$t" -runs=0 "fuzz/regressions/$t" >"$build/$t.replay.log" 2>&1 ||
      { tail -n 60 "$build/$t.replay.log"; exit 1; }
  fi
done

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  dirs=("$build/corpus/$t")
  [ -d "$build/seeds/$t" ] && dirs+=("$build/seeds/$t")
  "$build/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/$t/" "${dirs[@]}" >"$build/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!pids[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/$t.log" | tail -n 1)"
  else
    echo "$t FAILED (input in $build/artifacts/$t/):"
    tail -n 60 "$build/$t.log"
    failed=1
  fi
done
exit "$failed"
