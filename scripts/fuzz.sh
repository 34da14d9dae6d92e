#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh --smoke                    every target for 20 s (what CI runs)
#   scripts/fuzz.sh --seconds N [--jobs J] [T...]
#                                              the named targets (default: all) for N s
#                                              each, J of them at a time (default 1)
# New inputs found go to a scratch corpus under build-fuzz/; the seeds in fuzz/*/corpus
# are only read (and replayed first, so a crash once found and kept there fails at once).
# Crashes are saved under build-fuzz/artifacts/ and fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=600
jobs=1
targets=()
while (($#)); do
  case $1 in
    --smoke) seconds=20 ;;
    --seconds) seconds=$2; shift ;;
    --jobs) jobs=$2; shift ;;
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

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}" -j "$(nproc)"

mkdir -p build-fuzz/artifacts
# One target's run; its report is printed in one piece when it ends.
run_one() {
  local t=$1 work=build-fuzz/corpus/$1
  mkdir -p "$work"
  rm -f "build-fuzz/$t.failed"
  local args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/"$t"-)
  [ -f "fuzz/$t/$t.dict" ] && args+=(-dict="fuzz/$t/$t.dict")
  local seeds=()
  [ -d "fuzz/$t/corpus" ] && seeds+=("fuzz/$t/corpus")
  if ! build-fuzz/fuzz/fuzz_"$t" "${args[@]}" "$work" "${seeds[@]}" >"build-fuzz/$t.log" 2>&1; then
    echo "== fuzz $t for ${seconds}s FAILED; see build-fuzz/$t.log and build-fuzz/artifacts/"
    tail -40 "build-fuzz/$t.log"
    touch "build-fuzz/$t.failed"
    return 1
  fi
  echo "== fuzz $t for ${seconds}s: $(grep -E 'stat::number_of_executed_units|stat::new_units_added' \
    "build-fuzz/$t.log" | tr -s ' \n' ' ')"
}

for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n || true
  done
  run_one "$t" &
done
wait
# A failure is told by its mark, however the runs ended.
status=0
for t in "${targets[@]}"; do
  [ -e "build-fuzz/$t.failed" ] && status=1
done
exit $status
