#!/bin/sh
# Runs one libFuzzer harness for a bounded time, as the ctest test
# fuzz_<name> does: on a scratch corpus made afresh from the harness's seed
# corpus in the tree (tests/fuzz/corpus/<name>/), which a run never writes.
# A crashing input is written beside the scratch corpus as crash-<hash>;
# once it is fixed, it goes into the seed corpus.
#
#   run_harness.sh HARNESS SEEDS SCRATCH SECONDS
set -eu
harness=$1 seeds=$2 scratch=$3 seconds=$4
rm -rf "$scratch"
mkdir -p "$scratch"
if [ -d "$seeds" ]; then
  cp -R "$seeds/." "$scratch/"
fi
exec "$harness" -max_total_time="$seconds" -max_len=20000 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$scratch-" "$scratch"
