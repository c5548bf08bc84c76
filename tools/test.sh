#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite,
# then builds and runs it again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the fuzz harnesses for a bounded time
# (clang with libFuzzer is required), and installs the build to a temporary
# prefix to use it from C, C++ and Python as a user would.
set -eu
cd "$(dirname "$0")/.."
bash tools/ensure-deps.sh
jobs=${QZ_JOBS:-$(nproc)}  # the build jobs; a shared machine may ask for fewer

echo "== build (warnings are errors)"
wine_module="$PWD/build-test/wine/qzutil.dll16"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=ON -DQZ_BUILD_STATIC=ON \
    -DQZ_WINE_MODULE="$wine_module" > /dev/null
cmake --build build-test -j "$jobs"
echo "== the 16-bit module for Wine (qzutil.dll16)"
rm -f "$wine_module"
if [ -f tools/build-wine-module.sh ]; then
    bash tools/build-wine-module.sh build-test/wine
else
    echo "!! SKIPPED: tools/build-wine-module.sh is not in the tree yet, so qzutil.dll16 is not built"
    echo "!! and the Wine differential test (ctest label wine) will say it is skipped"
fi
echo "== tests"
ctest --test-dir build-test --output-on-failure -j "$jobs"
grep -h "^SKIPPED:" build-test/Testing/Temporary/LastTest.log || true

echo "== build with sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ_WERROR=ON -DQZ_SANITIZE=ON -DQZ_BUILD_BENCH=OFF \
    -DQZ_WINE_MODULE="$wine_module" > /dev/null
cmake --build build-asan -j "$jobs"
echo "== tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
echo "== the installed library (C through pkg-config, C++ through find_package, Python)"
bash tools/install-check.sh build-test
echo "== fuzz harnesses (clang with libFuzzer, a few seconds each)"
QZ_FUZZ_REQUIRED=1 bash tests/fuzz/run_fuzz.sh 5
echo "== all tests passed"
