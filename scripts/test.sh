#!/usr/bin/env bash
# Builds everything twice (plain, and with ASan+UBSan) and runs every test in both.
# Installs what it needs first. End-to-end tests need root; as another user they skip
# and say why.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

jobs=$(nproc)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build build-asan -DCMAKE_BUILD_TYPE=Debug -DCORRIMONT_SANITIZE=ON -DCORRIMONT_BENCH=OFF

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

status=0
echo "== tests (plain build)"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300 || status=1
echo "== tests (ASan+UBSan build)"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 || status=1
if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz smoke"
  bash scripts/fuzz.sh --smoke || status=1
fi
exit $status
