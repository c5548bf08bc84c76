#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in a build folder of their own and runs
# each one for a bounded time, from a fresh copy of its seed corpus
# (tests/fuzz/corpus/<harness>/, never written; see run_harness.sh).
# Without clang or libFuzzer it says so and succeeds.
#
#   tests/fuzz/run_fuzz.sh [seconds per harness, default 5] [build folder]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-${QZ_FUZZ_SECONDS:-5}}
build=${2:-$root/build-fuzz}

# QZ_FUZZ_REQUIRED=1 (tools/test.sh) makes a missing clang or libFuzzer a
# failure instead of a skip.
skip() {
  echo "fuzz: $1; harnesses skipped"
  [ "${QZ_FUZZ_REQUIRED:-0}" = 1 ] && exit 1
  exit 0
}
if ! command -v clang++ >/dev/null 2>&1; then
  skip "clang++ not found"
fi

mkdir -p "$build"
log="$build/configure.log"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQZ_FUZZ=ON -DQZ_FUZZ_SECONDS="$seconds" -DQZ_BUILD_BENCH=OFF >"$log" 2>&1 ||
  { cat "$log"; exit 1; }
if ! grep -q '^QZ_HAVE_LIBFUZZER:INTERNAL=1' "$build/CMakeCache.txt"; then
  skip "clang has no libFuzzer"
fi
cmake --build "$build" --target fuzz_all -j "${QZ_FUZZ_JOBS:-2}"
cd "$build"
ctest -L fuzz --output-on-failure
