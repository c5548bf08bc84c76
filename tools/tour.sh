#!/usr/bin/env bash
# Builds the library and the qzutil tool, then shows what is built through
# qzutil: the export inventory and a few calls in one library instance.
set -eu
cd "$(dirname "$0")/.."
bash tools/ensure-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF > /dev/null
cmake --build build --target qzutil_tool > /dev/null
q=build/qzutil

echo "== exports built so far, by family (qzutil exports lists them all)"
$q exports | awk '!/^#/ { total[$2]++; if ($3 == "built") built[$2]++ }
    END { for (f in total) printf "  %-11s %3d of %3d built\n", f, built[f], total[f] }' | sort
$q exports | tail -1
echo
echo "== the library error code and its messages, in one instance"
$q call 'QZUTILVERSION' 'QZECODESET(-5)' 'QZECODE' 'QZTORVELERRORTEXT(258)' 'QZTORVELERRORTEXT(288)' 'QZTORVELERRORTEXT(0)'
echo
echo "== host unit conversions (15 twips per pixel)"
$q call 'QZXTWIPSTOPIXELS(1440)' 'QZYPIXELSTOTWIPS(96)'
for extra in tools/tour.d/*.sh; do
    [ -e "$extra" ] || continue
    echo
    bash "$extra" "$q"
done
