#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer (leak checks on) and UndefinedBehaviorSanitizer
# into build-asan/ and runs ctest there. Arguments go to ctest (e.g. -R tst_ini, -LE slow).
# Needs what scripts/setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORALIN_SANITIZE=address,undefined ${VORALIN_CMAKE_ARGS:-} >/dev/null
cmake --build build-asan -j"$(nproc)"

# Leaks inside third-party libraries are suppressed (see lsan.supp); ours fail the test.
# Undefined behaviour stops the test at the first report so it cannot pass unnoticed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd build-asan
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"
