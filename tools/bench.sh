#!/usr/bin/env bash
# Builds the benchmarks (Release), runs every bench_* binary and every
# bench/*.py script (the Python package over the Release libqzutil.so.1,
# taking a benchmark binary's options) with repetitions, and prints one
# table of the pairs: the library's side, each of its peers, the ratio of
# their minimum and of their median times, and the aim the peer sets.
# bench/README.md gives the naming convention.
#
#   bash tools/bench.sh [filter]     filter: a regular expression of benchmark names
#
# Environment: QZ_BENCH_BUILD (build directory, default build-bench),
# QZ_BENCH_REPETITIONS (default 5), QZ_JOBS (build jobs, default 6),
# QZ_BENCH_CPUS (run the benchmarks on these cores only, taskset's list such
# as 2-5), QZ_BENCH_SETTLE (the most seconds to wait after the build for
# the machine to settle, default 30),
# QZ_PYTHON (the Python of the Python pairs, default the system's
# /usr/bin/python3, which the python3-qzutil package is installed for).
set -eu
cd "$(dirname "$0")/.."
build=${QZ_BENCH_BUILD:-build-bench}
repetitions=${QZ_BENCH_REPETITIONS:-5}
jobs=${QZ_JOBS:-6}
settle=${QZ_BENCH_SETTLE:-30}
python=${QZ_PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}
filter=${1:-.}
pin=()
[ -n "${QZ_BENCH_CPUS:-}" ] && pin=(taskset -c "$QZ_BENCH_CPUS")

# Processes ready to run, now (not an average): the fewest of five samples.
running() {
    local fewest=1000000 n
    for _ in 1 2 3 4 5; do
        n=$(awk '/^procs_running/ {print $2}' /proc/stat)
        [ "$n" -lt "$fewest" ] && fewest=$n
        sleep 0.2
    done
    echo "$fewest"
}
before_build=$(running)

echo "== build ($build, Release)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF > /dev/null
targets=(qzutil_tool qzutil_shared)  # the whole-process pairs run the tool; the Python pairs load the library
for source in bench/*.cpp; do
    targets+=("bench_$(basename "$source" .cpp)")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# The build's own load passes first: what it wrote goes to disk, and the run
# starts once no more processes are ready to run than before the build
# (other people's work aside), after two seconds at least.
sync
sleep 2
waited=2
while [ "$(running)" -gt "$before_build" ] && [ "$waited" -lt "$settle" ]; do
    waited=$((waited + 1))
done
echo "== settled after ${waited}s (processes ready to run: $before_build before the build, $(running) now)"

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
echo "== run ($repetitions repetitions, interleaved${QZ_BENCH_CPUS:+, cores $QZ_BENCH_CPUS}; $(uptime | sed 's/.*load average/load average/'))"
# run NAME COMMAND...: one benchmark program, its results in $results/NAME.json.
run() {
    local name=$1
    shift
    if [ -z "$("$@" --benchmark_list_tests=true --benchmark_filter="$filter" 2>/dev/null)" ]; then
        return
    fi
    echo "-- $name"
    "${pin[@]}" "$@" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
        --benchmark_enable_random_interleaving=true --benchmark_format=json \
        --benchmark_out="$results/$name.json" --benchmark_out_format=json > /dev/null
}
for binary in "$build"/bench_*; do
    [ -x "$binary" ] || continue
    run "$(basename "$binary")" "$binary"
done
for script in bench/*.py; do
    [ -f "$script" ] || continue
    run "$(basename "$script" .py)" env QZUTIL_LIBRARY="$(cd "$build" && pwd)/libqzutil.so.1" PYTHONPATH="$PWD/python" \
        "$python" "$script"
done
echo "== after the run: $(uptime | sed 's/.*load average/load average/')"

python3 - "$results" <<'EOF'
import glob, json, statistics, sys

runs = {}      # benchmark name -> list of real times (ns)
aims = {}      # peer name -> aim
errors = {}    # benchmark name -> error message
spreads = {}   # benchmark name -> (slowest round / median round of each repetition, aim)
scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
options = ("real_time", "manual_time", "process_time")

def normal(name):
    # The timing options Google Benchmark appends (real_time,
    # iterations:...) are no arguments: both sides of a pair drop them.
    return "/".join(p for p in name.split("/") if p not in options and ":" not in p)

for path in sorted(glob.glob(sys.argv[1] + "/*.json")):
    with open(path) as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        name = normal(b.get("run_name", b["name"]))
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        if b.get("run_type") == "aggregate":
            continue
        runs.setdefault(name, []).append(b["real_time"] * scale[b.get("time_unit", "ns")])
        if "aim" in b:
            aims[name] = b["aim"]
        if "worst_round" in b:
            spreads.setdefault(name, ([], b.get("worst_round_aim")))[0].append(b["worst_round"])

def split(name):
    # BM_<Pair>__<Peer>/<args>  ->  (BM_<Pair>/<args>, <Peer>)
    parts = normal(name).split("/")
    head, args = parts[0], "/".join(parts[1:])
    pair, sep, peer = head.partition("__")
    return (pair + ("/" + args if args else ""), peer if sep else None)

def show(ns):
    for unit, factor in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= factor:
            return f"{ns / factor:.3g} {unit}"
    return f"{ns:.3g} ns"

rows = []
unpaired = []
names = sorted(set(runs) | set(errors))
for name in names:
    work, peer = split(name)
    if peer is None:
        if not any(split(n)[0] == name and split(n)[1] for n in names):
            unpaired.append(name)
        continue
    if work in errors or name in errors:
        rows.append((work, peer, "-", "-", "-", "-", "-", "FAILED: " + errors.get(work, errors.get(name, ""))))
        continue
    if work not in runs:
        rows.append((work, peer, "-", "-", "-", "-", "-", "no library side"))
        continue
    w, p = runs[work], runs[name]
    ratio_min = min(w) / min(p)
    ratio_median = statistics.median(w) / statistics.median(p)
    aim = aims.get(name)
    verdict = "" if aim is None else ("met" if ratio_median <= aim else "NOT MET")
    rows.append((work, peer, show(statistics.median(w)), show(statistics.median(p)), f"{ratio_min:.2f}",
                 f"{ratio_median:.2f}", "" if aim is None else f"{aim:g}", verdict))

header = ("pair", "peer", "library (median)", "peer (median)", "ratio min", "ratio median", "aim", "")
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
print()
for r in [header] + rows:
    print("  ".join(str(c).ljust(widths[i]) for i, c in enumerate(r)).rstrip())
if spreads:
    print()
    print("slowest round / median round (the worst repetition):")
    for name, (ratios, aim) in sorted(spreads.items()):
        worst = max(ratios)
        verdict = "" if aim is None else (f"aim {aim:g}: " + ("met" if worst <= aim else "NOT MET"))
        print(f"  {name}: {worst:.2f} ({len(ratios)} repetitions) {verdict}")
if unpaired:
    print()
    print("single benchmarks (no peer):")
    for name in unpaired:
        if name in errors:
            print(f"  {name}: FAILED: {errors[name]}")
        else:
            print(f"  {name}: {show(statistics.median(runs[name]))} (median)")
EOF
