#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh --smoke            every target for 20 s (what CI runs)
#   scripts/fuzz.sh --seconds N [T...] the named targets (default: all) for N s each
# New inputs found go to a scratch corpus under build-fuzz/; the seeds in fuzz/*/corpus
# are only read. Crashes are saved under build-fuzz/artifacts/ and fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=600
targets=()
while (($#)); do
  case $1 in
    --smoke) seconds=20 ;;
    --seconds) seconds=$2; shift ;;
    *) targets+=("$1") ;;
  esac
  shift
done

names=()
for d in fuzz/*/; do
  n=$(basename "$d")
  [ -f "fuzz/$n/$n.cpp" ] && names+=("$n")
done
((${#targets[@]})) || targets=("${names[@]}")
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets"
  exit 0
fi

CC=clang CXX=clang++ cmake -S "$root" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORRIMONT_FUZZ=ON -DCORRIMONT_TESTS=OFF -DCORRIMONT_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}" -j "$(nproc)"

mkdir -p build-fuzz/artifacts
status=0
for t in "${targets[@]}"; do
  work=build-fuzz/corpus/$t
  mkdir -p "$work"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/"$t"-)
  [ -f "fuzz/$t/$t.dict" ] && args+=(-dict="fuzz/$t/$t.dict")
  seeds=()
  [ -d "fuzz/$t/corpus" ] && seeds+=("fuzz/$t/corpus")
  echo "== fuzz $t for ${seconds}s"
  if ! build-fuzz/fuzz/fuzz_"$t" "${args[@]}" "$work" "${seeds[@]}" >"build-fuzz/$t.log" 2>&1; then
    echo "fuzz $t FAILED; see build-fuzz/$t.log and build-fuzz/artifacts/"
    tail -40 "build-fuzz/$t.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|stat::new_units_added' "build-fuzz/$t.log" | tr '\n' ' '
    echo
  fi
done
exit $status
