#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ into build-fuzz/ (clang, ASan, UBSan) and runs each for
# SECONDS (default 60), starting from the seeds in fuzz/corpus/<target>/.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. bash scripts/fuzz.sh 300 fuzz_ini
# Exits non-zero when a target crashes, leaks, hangs or runs out of memory; the input that did
# it is saved under build-fuzz/crashes/<target>/ and its path printed on stderr. Replay it with
# build-fuzz/fuzz/<target> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=60
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi

# libFuzzer comes with clang's runtime libraries.
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=$root/build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORALIN_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

failed=()
for target in "${targets[@]}"; do
  seeds=$root/fuzz/corpus/$target
  work=$build/corpus/$target     # what the run adds stays out of the source tree
  crashes=$build/crashes/$target
  log=$build/logs/$target.log
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  echo "== $target: ${seconds}s"
  # Memory limits make an input that asks for a huge allocation a quick failure, not a
  # machine brought to its knees.
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -seed="${FUZZ_SEED:-0}" \
      -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" "$seeds" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -1 || true
  else
    failed+=("$target")
    tail -n 40 "$log" >&2
    found=$(grep -oE "Test unit written to .*" "$log" | sed 's/^Test unit written to //' || true)
    echo "FUZZ FAILURE in $target; input: ${found:-none saved (see $log)}" >&2
  fi
done

if ((${#failed[@]})); then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran ${seconds}s without a failure"
