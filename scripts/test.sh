#!/usr/bin/env bash
# Builds everything twice (plain, and with ASan+UBSan) and runs every test in both.
# Installs what it needs first. End-to-end tests need root; as another user they skip
# and say why.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --tests

echo "== format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

jobs=$(nproc)
# A compiler cache, where there is one, shared by every checkout on the machine.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
fi
# The two configurations are CMakePresets.json's "default" and "asan".
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
# The demo's configuration ("demo"), which no test runs: its unity builds of the Qt libraries
# fail where two of their files define the same name, which the file-by-file builds allow.
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$jobs"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

status=0
echo "== tests (plain build)"
ctest --preset default -j "$jobs" || status=1
echo "== tests (ASan+UBSan build)"
# The heavy desktops (GNOME Shell, Plasma) once, in the plain build: they test the panels'
# side more than the agent's memory use.
ctest --preset asan -j "$jobs" --label-exclude heavy-desktop || status=1
# The other Debian releases' builds and packages (scripts/release-build.sh) only when asked
# for, with CORRIMONT_RELEASE_TESTS=1: the first run on a machine costs most of an hour.
if [ -n "${CORRIMONT_RELEASE_TESTS:-}" ]; then
  echo "== other Debian releases"
  ctest --preset release || status=1
fi
# Debian testing's likewise, with CORRIMONT_TESTING_TESTS=1: its whole suite, its clean root
# and its desktops.
if [ -n "${CORRIMONT_TESTING_TESTS:-}" ]; then
  echo "== Debian testing"
  ctest --preset testing || status=1
fi
if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz smoke"
  bash scripts/fuzz.sh --smoke || status=1
fi
exit $status
